// The keyboard watch of a run. F10, with or without Shift, Ctrl or Alt
// (stop_key_parser.h), marks the stop key, acted on at the next step
// boundary (stop.h); the signals of a run are in signals.h. The terminal's
// settings are given back exactly on every way out.
//
// On Windows the keyboard is the console's input: its mode gives each key as
// an event, unechoed, with Ctrl+C still a control event (signals.h); F10 is
// the key event of that key, read with ReadConsoleInputW when polled. A
// console has no foreground process group and no stop by Ctrl+Z, so the
// watch is never left out for either.
#ifndef DLCOUNT_PLATFORM_CONSOLE_KEYBOARD_H_
#define DLCOUNT_PLATFORM_CONSOLE_KEYBOARD_H_

#include <cstdint>
#include <memory>

#include "platform/base/clock.h"
#include "platform/console/signals.h"
#include "platform/console/stop_key_parser.h"

namespace dlcount {

// How often PollIfDue reads the keyboard.
inline constexpr int kKeyIntervalMs = 10;

// The keyboard of an interactive run: the terminal in a mode that gives each
// key at once without echo, the interrupt character still raising SIGINT.
// Keys are read only when polled, with poll() (standard input is never made
// non-blocking).
class Keyboard {
 public:
  // The keyboard when standard input is a terminal, /dev/tty opens and the
  // program is in the terminal's foreground process group (on Windows: when
  // standard input is a console); otherwise null, and the run goes on
  // without a keyboard watch.
  static std::unique_ptr<Keyboard> Open();

  // The same on an open terminal descriptor, which the keyboard then owns (for
  // tests: the far side of a pseudo-terminal). On Windows `fd` is a C
  // runtime descriptor of a console input, `require_foreground` is not
  // looked at, and a second keyboard while one is open is null.
  static std::unique_ptr<Keyboard> OpenOn(int fd, bool require_foreground);

  // Restore().
  ~Keyboard();

  // Reads what was typed, without waiting, at most once per key interval; a
  // completed F10 marks the stop key (ignored while the stop key is
  // suspended). After the program was stopped (Ctrl+Z) and continued, the
  // watch's modes are applied again.
  void PollIfDue() {
    const int64_t now = MonotonicMs();
    if (now - last_poll_ms_ < kKeyIntervalMs) return;
    last_poll_ms_ = now;
    Poll();
  }
  void Poll();

  // Before a command: the terminal's own settings come back (what the
  // command sees is the terminal as the program found it).
  void Suspend();

  // After a command: keys typed meanwhile are discarded, a partial sequence is
  // forgotten, and the watch's modes are applied again.
  void Resume();

  // After a command that ran in this process, without Suspend(): keys typed
  // meanwhile are discarded and a partial sequence is forgotten.
  void DiscardTyped();

  // Discards what was typed before, then waits for one key press. A signal
  // that marks the break key or a stop (a second Ctrl+C, SIGTERM) ends the
  // wait too, as does a terminal that went away. (On Windows the marks are
  // looked at every 50 ms.)
  void WaitForKey();

  // The terminal's settings exactly as found, unread keys discarded.
  // Idempotent.
  void Restore();

  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

 private:
  // The terminal's settings as the host keeps them (keyboard_posix.cc,
  // keyboard_windows.cc).
  struct TerminalModes;
  Keyboard(int fd, const TerminalModes& original);
  bool Apply();
  bool InFront() const;
  void ReadAvailable();

  int fd_;
  std::unique_ptr<TerminalModes> original_;
  StopKeyParser parser_;
  bool require_foreground_ = true;
  bool restored_ = false;
  int64_t last_poll_ms_ = 0;
};

// Gives the terminal of the open keyboard, if any, the settings it was found
// with: at once, which is safe in a signal handler, or after discarding the
// input not yet read (`discard_input`). A keyboard still wanted applies its
// modes again at its next poll.
void RestoreKeyboardTerminal(bool discard_input);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_CONSOLE_KEYBOARD_H_
