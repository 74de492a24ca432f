#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/base/stop.h"
#include "platform/console/keyboard.h"
#include "platform/console/signals.h"

namespace dlcount {

namespace {

bool output_is_terminal = false;
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t continued_for_screen = 0;

// Async-signal-safe: gives the terminal back without waiting for anything.
void RestoreNow() {
  int saved_errno = errno;
  RestoreKeyboardTerminal(false);
  if (output_is_terminal) {
    static const char kReset[] = "\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void Wake() {
  if (wake_pipe[1] >= 0) {
    ssize_t ignored = write(wake_pipe[1], "!", 1);
    (void)ignored;
  }
}

void OnInterrupt(int) {
  int saved_errno = errno;
  MarkBreakKey();
  Wake();
  errno = saved_errno;
}

void OnTerminate(int signal_number) {
  int saved_errno = errno;
  MarkSignal(signal_number);
  Wake();
  errno = saved_errno;
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnFatal(int signal_number) {
  RestoreNow();
  signal(signal_number, SIG_DFL);
  Unblock(signal_number);
  raise(signal_number);
}

void OnTerminalStop(int);

struct Handled {
  int signal_number;
  void (*handler)(int);
  unsigned flags;
};
constexpr Handled kHandled[] = {
    {SIGINT, OnInterrupt, 0},
    {SIGTERM, OnTerminate, 0},
    {SIGHUP, OnTerminate, 0},
    {SIGTSTP, OnTerminalStop, SA_RESTART},
    {SIGSEGV, OnFatal, SA_RESETHAND | SA_ONSTACK},
    {SIGBUS, OnFatal, SA_RESETHAND | SA_ONSTACK},
    {SIGFPE, OnFatal, SA_RESETHAND | SA_ONSTACK},
    {SIGILL, OnFatal, SA_RESETHAND | SA_ONSTACK},
    {SIGABRT, OnFatal, SA_RESETHAND | SA_ONSTACK},
    {SIGQUIT, OnFatal, SA_RESETHAND | SA_ONSTACK},
};

// Without a terminal on standard input nobody pressed Ctrl+C: SIGINT came
// from kill or a scheduler and stops the run as SIGTERM does.
bool interrupt_is_signal_stop = false;

bool Install(const Handled& h) {
  struct sigaction action {};
  action.sa_handler =
      h.signal_number == SIGINT && interrupt_is_signal_stop ? OnTerminate : h.handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(h.flags);
  return sigaction(h.signal_number, &action, nullptr) == 0;
}

// A disposition other than the default was chosen by whoever started us (an
// ignored SIGINT in a background script, nohup's SIGHUP, a sanitizer's
// handler): it is kept.
void InstallWhereDefault(const Handled& h) {
  struct sigaction found {};
  if (sigaction(h.signal_number, nullptr, &found) != 0) return;
  if (found.sa_handler != SIG_DFL || (found.sa_flags & SA_SIGINFO)) return;
  Install(h);
}

// Ctrl+Z: the terminal goes back as found while the program is stopped; on
// continuing, the keyboard applies its modes again at its next poll (when it
// is in the foreground then) and the screen is drawn anew.
void OnTerminalStop(int) {
  int saved_errno = errno;
  RestoreNow();
  signal(SIGTSTP, SIG_DFL);
  Unblock(SIGTSTP);
  raise(SIGTSTP);  // stops here until continued
  for (const Handled& h : kHandled) {
    if (h.signal_number == SIGTSTP) Install(h);
  }
  continued_for_screen = 1;
  errno = saved_errno;
}

std::terminate_handler previous_terminate = nullptr;
bool installed = false;
alignas(16) char alternate_stack[64 * 1024];

void RestoreAtExit() { RestoreKeyboardTerminal(true); }

}  // namespace

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void InstallSignalHandlers() {
  if (installed) return;
  installed = true;
  output_is_terminal = isatty(STDOUT_FILENO);
  interrupt_is_signal_stop = !isatty(STDIN_FILENO);
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (const Handled& h : kHandled) InstallWhereDefault(h);
  std::atexit(RestoreAtExit);
  previous_terminate = std::set_terminate([] {
    RestoreNow();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
  });
}

bool TakeContinued() {
  if (!continued_for_screen) return false;
  continued_for_screen = 0;
  return true;
}

int SignalWakeFd() { return wake_pipe[0]; }

void HandleStopSignals(void (*handler)(int)) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    auto previous = std::signal(signal_number, handler);
    if (previous != SIG_DFL) std::signal(signal_number, previous);
  }
}

}  // namespace dlcount
