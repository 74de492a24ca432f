// The signals of a run. Ctrl+C (the terminal's interrupt, SIGINT) marks the
// break key; SIGTERM and SIGHUP mark a signal stop; marks are acted on at the
// next step boundary (stop.h). The terminal's settings are given back on
// every way out, fatal signals included.
//
// On Windows the console's control events stand for the signals: Ctrl+C and
// Ctrl+Break mark the break key; closing the console window, logging off
// and shutting down mark a signal stop as SIGTERM, and the thread Windows
// runs the handler on is held until the run has taken its changes back and
// exits by itself. The console's modes are given back at exit, at
// std::terminate and at a crash. There is no stop by Ctrl+Z and no wake
// pipe.
#ifndef DLCOUNT_PLATFORM_CONSOLE_SIGNALS_H_
#define DLCOUNT_PLATFORM_CONSOLE_SIGNALS_H_

namespace dlcount {

// Installs the signal handlers of a run, each only for a signal whose
// disposition is the default at the call: SIGINT marks the break key (a
// signal stop when standard input is no terminal); SIGTERM and SIGHUP mark
// a signal stop; SIGTSTP gives the terminal back while the program is
// stopped; SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGQUIT give the
// terminal back and end the process by the same signal. On Windows: the
// console's control handler and a crash filter, whatever was there. Also
// registers the terminal's restoration with atexit and std::set_terminate.
// Idempotent.
void InstallSignalHandlers();

// A closed standard output or error must not end a run whose work is
// done: SIGPIPE is ignored, and a write to a closed pipe fails instead
// (nothing to do on Windows, which has no such signal). The interpreter a
// run starts gets the default back.
void IgnoreBrokenPipes();

// True once after the program was continued from a stop (Ctrl+Z, then fg):
// the terminal may show anything now and wants a full redraw. Never on
// Windows.
bool TakeContinued();

// The non-blocking read end of a pipe that gets a byte whenever a signal
// marks the break key or a stop, so that a wait can end on it; -1 before
// InstallSignalHandlers, on Windows, or when no pipe could be made.
int SignalWakeFd();

// For a process that is no run (dlcmd): `handler` for the signals that tell
// a process from outside to stop, SIGTERM, SIGINT and SIGHUP (on Windows
// SIGTERM, SIGINT and SIGBREAK, the console's Ctrl+Break), each only where
// its disposition is the default: one that whoever started the process
// ignores or handles stays so. `handler` ends the process.
void HandleStopSignals(void (*handler)(int));

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_CONSOLE_SIGNALS_H_
