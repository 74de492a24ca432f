// What the Windows signals offer their own tests, private to
// signals_windows.cc and its test (scripts/check-includes).
#ifndef DLCOUNT_PLATFORM_CONSOLE_SIGNALS_WINDOWS_H_
#define DLCOUNT_PLATFORM_CONSOLE_SIGNALS_WINDOWS_H_

namespace dlcount {
namespace signals_internal {

// The console's control handler run on `event` as Windows runs it (wine
// cannot send Ctrl+Break); true when it handled the event.
bool DeliverControlEvent(unsigned long event);

}  // namespace signals_internal
}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_CONSOLE_SIGNALS_WINDOWS_H_
