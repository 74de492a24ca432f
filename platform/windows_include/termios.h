// The terminal settings keyboard.h keeps; the Windows keyboard keeps the
// console's input mode in them instead.
#ifndef DLCOUNT_PLATFORM_WINDOWS_INCLUDE_TERMIOS_H_
#define DLCOUNT_PLATFORM_WINDOWS_INCLUDE_TERMIOS_H_

struct termios {
  unsigned long console_mode;
};

#endif  // DLCOUNT_PLATFORM_WINDOWS_INCLUDE_TERMIOS_H_
