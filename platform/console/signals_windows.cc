// The console's control events of a run on Windows. Ctrl+C and Ctrl+Break
// both mark the break key; closing the console window, logging off and
// shutting down mark a stop. The console's modes are given back on every way
// out: at exit, at std::terminate and at a crash.
#include "platform/console/signals_windows.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/base/stop.h"
#include "platform/console/keyboard.h"
#include "platform/console/signals.h"

namespace dlcount {

namespace {

void RestoreNow() { RestoreKeyboardTerminal(false); }

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      MarkBreakKey();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process when this returns: it is held here until
      // the run has taken its changes back and exits by itself.
      MarkSignal(SIGTERM);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RestoreNow();
  return EXCEPTION_CONTINUE_SEARCH;
}

std::terminate_handler previous_terminate = nullptr;
bool installed = false;

void RestoreAtExit() { RestoreKeyboardTerminal(true); }

}  // namespace

void InstallSignalHandlers() {
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(OnControl, TRUE);
  SetUnhandledExceptionFilter(OnCrash);
  std::atexit(RestoreAtExit);
  previous_terminate = std::set_terminate([] {
    RestoreNow();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
  });
}

void IgnoreBrokenPipes() {}

bool TakeContinued() { return false; }

int SignalWakeFd() { return -1; }

void HandleStopSignals(void (*handler)(int)) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGBREAK}) {
    auto previous = std::signal(signal_number, handler);
    if (previous != SIG_DFL) std::signal(signal_number, previous);
  }
}

namespace signals_internal {
bool DeliverControlEvent(unsigned long event) { return OnControl(event) != FALSE; }
}  // namespace signals_internal

}  // namespace dlcount
