#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/stop.h"

namespace dlcount {

namespace {

// The kf10 string of the terminal's description, or "" (defined at the end of
// this file, away from the macros of the terminfo header).
std::string DescribedF10(int fd);

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the signal handlers need, kept where they can reach it without locks.
// `original` is written before `fd` is set and never while it is.
struct WatchedTerminal {
  volatile sig_atomic_t fd = -1;
  termios original{};
  volatile sig_atomic_t applied = 0;  // the watch's modes are in effect
  volatile sig_atomic_t wanted = 0;   // they should be (not suspended, not restored)
};
WatchedTerminal watched;

bool output_is_terminal = false;
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t continued_for_screen = 0;

// Sets the terminal's modes. SIGTTOU is blocked meanwhile, so that giving the
// settings back works even from the background (a blocked SIGTTOU lets the
// change through instead of stopping the process). Safe in a signal handler.
bool SetModes(int fd, int action, const termios& modes) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  int result;
  do {
    result = tcsetattr(fd, action, &modes);
  } while (result != 0 && errno == EINTR);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result == 0;
}

// Async-signal-safe: gives the terminal back without waiting for anything.
void RestoreNow() {
  int saved_errno = errno;
  if (watched.fd >= 0 && watched.applied) {
    SetModes(watched.fd, TCSANOW, watched.original);
    watched.applied = 0;
  }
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
  bool installed = false;
  struct sigaction previous {};
};
Handled handled[] = {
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

bool Install(Handled& h) {
  struct sigaction action {};
  action.sa_handler = h.handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(h.flags);
  return sigaction(h.signal_number, &action, nullptr) == 0;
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
  for (Handled& h : handled) {
    if (h.signal_number == SIGTSTP) Install(h);
  }
  continued_for_screen = 1;
  errno = saved_errno;
}

std::terminate_handler previous_terminate = nullptr;
bool installed = false;
alignas(16) char alternate_stack[64 * 1024];

void RestoreAtExit() {
  if (watched.fd >= 0 && watched.applied) {
    SetModes(watched.fd, TCSAFLUSH, watched.original);
    watched.applied = 0;
  }
}

bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

}  // namespace

// --- StopKeyParser ---

StopKeyParser::StopKeyParser() {
  // The fixed table: plain F10 everywhere, the xterm family's modifier forms
  // (m = 1 + Shift 1, Alt 2, Ctrl 4, Meta 8), the Shift and Ctrl forms of
  // rxvt and the Linux console.
  std::vector<std::string> forms = {"\x1b[21~", "\x1b[34~", "\x1b[21^", "\x1b[34^"};
  for (int m = 1; m <= 16; ++m) forms.push_back("\x1b[21;" + std::to_string(m) + "~");
  for (const std::string& form : forms) AddSequence(form);
}

void StopKeyParser::AddSequence(std::string_view sequence) {
  if (sequence.empty() || sequence[0] != '\x1b') return;
  for (const std::string& s : {std::string(sequence), "\x1b" + std::string(sequence)}) {
    if (!IsSequence(s)) sequences_.push_back(s);
  }
}

bool StopKeyParser::IsPrefix(std::string_view text) const {
  for (const std::string& s : sequences_) {
    if (s.size() > text.size() && std::string_view(s).starts_with(text)) return true;
  }
  return false;
}

bool StopKeyParser::IsSequence(std::string_view text) const {
  for (const std::string& s : sequences_) {
    if (s == text) return true;
  }
  return false;
}

int StopKeyParser::Feed(std::string_view bytes, int64_t now_ms) {
  if (!pending_.empty() && now_ms - pending_since_ms_ > kPartialKeyTimeoutMs) pending_.clear();
  int presses = 0;
  for (char c : bytes) {
    if (pending_.empty()) {
      if (c != '\x1b') continue;  // a key the program does not watch
      pending_since_ms_ = now_ms;
    }
    pending_ += c;
    if (IsSequence(pending_)) {
      ++presses;
      pending_.clear();
      continue;
    }
    // Not on the way to an F10: start again at the next ESC that is.
    while (!pending_.empty() && !IsPrefix(pending_)) {
      size_t next = pending_.find('\x1b', 1);
      pending_.erase(0, next == std::string::npos ? pending_.size() : next);
    }
  }
  return presses;
}

// --- Keyboard ---

std::unique_ptr<Keyboard> Keyboard::Open() {
  if (!isatty(STDIN_FILENO)) return nullptr;
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;  // no controlling terminal (a job without one)
  return OpenOn(fd, true);
}

std::unique_ptr<Keyboard> Keyboard::OpenOn(int fd, bool require_foreground) {
  termios original{};
  // From the background the terminal belongs to another job: leave it alone.
  if ((require_foreground && !InForeground(fd)) || tcgetattr(fd, &original) != 0 ||
      watched.fd >= 0) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<Keyboard> keyboard(new Keyboard(fd, original));
  keyboard->require_foreground_ = require_foreground;
  if (!keyboard->Apply()) {
    keyboard->Restore();
    return nullptr;
  }
  keyboard->parser_.AddSequence(DescribedF10(fd));
  return keyboard;
}

Keyboard::Keyboard(int fd, const termios& original) : fd_(fd), original_(original) {
  watched.original = original;
  watched.applied = 0;
  watched.fd = fd;
}

Keyboard::~Keyboard() { Restore(); }

bool Keyboard::InFront() const { return !require_foreground_ || InForeground(fd_); }

bool Keyboard::Apply() {
  termios modes = original_;
  // Each key at once and unechoed; ISIG stays, so Ctrl+C is still SIGINT, and
  // output processing is untouched.
  modes.c_lflag &= ~(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  watched.wanted = 1;
  if (!SetModes(fd_, TCSANOW, modes)) return false;
  watched.applied = 1;
  return true;
}

void Keyboard::PollIfDue() {
  int64_t now = NowMs();
  if (now - last_poll_ms_ < kKeyIntervalMs) return;
  last_poll_ms_ = now;
  Poll();
}

void Keyboard::Poll() {
  if (restored_) return;
  if (!watched.applied) {
    // Continued after Ctrl+Z: take the terminal again once it is ours.
    if (!watched.wanted || !InFront() || !Apply()) return;
    tcflush(fd_, TCIFLUSH);
    parser_.Reset();
  }
  ReadAvailable();
}

void Keyboard::ReadAvailable() {
  char buffer[256];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (parser_.Feed(std::string_view(buffer, n), NowMs()) > 0) MarkStopKey();
  }
}

void Keyboard::Suspend() {
  if (restored_) return;
  watched.wanted = 0;
  if (watched.applied) {
    SetModes(fd_, TCSANOW, original_);
    watched.applied = 0;
  }
}

void Keyboard::Resume() {
  if (restored_) return;
  watched.wanted = 1;
  if (!InFront()) return;  // taken up again by Poll once in front
  // An F10 pressed while the command ran is no stop.
  tcflush(fd_, TCIFLUSH);
  parser_.Reset();
  Apply();
}

void Keyboard::DiscardTyped() {
  if (restored_ || !watched.applied) return;
  tcflush(fd_, TCIFLUSH);
  parser_.Reset();
}

void Keyboard::WaitForKey() {
  if (restored_) return;
  if (!watched.applied && !(watched.wanted && InFront() && Apply())) return;
  tcflush(fd_, TCIFLUSH);  // keys typed before do not count
  parser_.Reset();
  char buffer[64];
  if (wake_pipe[0] >= 0) {
    while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int n = poll(p, wake_pipe[0] >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (p[1].revents & POLLIN) return;  // a signal: Ctrl+C is a key too
    if (p[0].revents & POLLIN) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      return;
    }
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
  }
}

void Keyboard::Restore() {
  if (restored_) return;
  restored_ = true;
  watched.wanted = 0;
  if (watched.applied) {
    // TCSAFLUSH: a half-read key sequence must not reach the shell.
    SetModes(fd_, TCSAFLUSH, original_);
    watched.applied = 0;
  }
  watched.fd = -1;
  close(fd_);
}

// --- signals ---

void InstallSignalHandlers() {
  if (installed) return;
  installed = true;
  output_is_terminal = isatty(STDOUT_FILENO);
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (Handled& h : handled) {
    // A disposition other than the default was chosen by whoever started us
    // (an ignored SIGINT in a background script, nohup's SIGHUP, a sanitizer's
    // handler): keep it.
    if (sigaction(h.signal_number, nullptr, &h.previous) != 0) continue;
    if (h.previous.sa_handler != SIG_DFL || (h.previous.sa_flags & SA_SIGINFO)) continue;
    h.installed = Install(h);
  }
  std::atexit(RestoreAtExit);
  previous_terminate = std::set_terminate([] {
    RestoreNow();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
  });
}

void RemoveSignalHandlers() {
  if (!installed) return;
  for (Handled& h : handled) {
    if (h.installed) sigaction(h.signal_number, &h.previous, nullptr);
    h.installed = false;
  }
  std::set_terminate(previous_terminate);
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  installed = false;
}

bool TakeContinued() {
  if (!continued_for_screen) return false;
  continued_for_screen = 0;
  return true;
}

}  // namespace dlcount

// --- the terminal's description ---

#ifdef DLCOUNT_HAVE_TINFO
#include <term.h>

namespace dlcount {
namespace {
std::string DescribedF10(int fd) {
  // Only kf10 is taken: the numbering of the shifted keys differs between
  // terminal families (kf20 is Shift+F8 on xterm, Shift+F10 on rxvt), and the
  // fixed table already knows their F10 forms.
  int error = 0;
  if (setupterm(nullptr, fd, &error) != 0) return "";  // errret given: never exits
  std::string sequence;
  char* value = tigetstr(const_cast<char*>("kf10"));
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) sequence = value;
  del_curterm(cur_term);
  return sequence;
}
}  // namespace
}  // namespace dlcount
#else
namespace dlcount {
namespace {
std::string DescribedF10(int) { return ""; }
}  // namespace
}  // namespace dlcount
#endif
