// The signals of a run. Ctrl+C (the terminal's interrupt, SIGINT) marks the
// break key; SIGTERM and SIGHUP mark a signal stop; marks are acted on at the
// next step boundary (stop.h). The terminal's settings are given back on
// every way out, fatal signals included.
#ifndef DLCOUNT_PLATFORM_CONSOLE_SIGNALS_H_
#define DLCOUNT_PLATFORM_CONSOLE_SIGNALS_H_

namespace dlcount {

// Installs the signal handlers of a run, each only for a signal whose
// disposition is the default at the call: SIGINT marks the break key (a
// signal stop when standard input is no terminal); SIGTERM
// and SIGHUP mark a signal stop; SIGTSTP gives the terminal back while the
// program is stopped; SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGQUIT
// give the terminal back and end the process by the same signal. Also
// registers the terminal's restoration with atexit and std::set_terminate.
// Idempotent.
void InstallSignalHandlers();

// A closed standard output or error must not end a run whose work is
// done: SIGPIPE is ignored, and a write to a closed pipe fails instead
// (nothing to do on Windows, which has no such signal). The interpreter a
// run starts gets the default back.
void IgnoreBrokenPipes();

// True once after the program was continued from a stop (Ctrl+Z, then fg):
// the terminal may show anything now and wants a full redraw.
bool TakeContinued();

// The non-blocking read end of a pipe that gets a byte whenever a signal
// marks the break key or a stop, so that a wait can end on it; -1 before
// InstallSignalHandlers or when no pipe could be made.
int SignalWakeFd();

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_CONSOLE_SIGNALS_H_
