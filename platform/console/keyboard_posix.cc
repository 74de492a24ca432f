#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/stop.h"
#include "platform/console/keyboard.h"

namespace dlcount {

namespace {

// The kf10 string of the terminal's description, or "" (defined at the end of
// this file, away from the macros of the terminfo header).
std::string DescribedF10(int fd);

// What the signal handlers need, kept where they can reach it without locks.
// `original` is written before `fd` is set and never while it is.
struct WatchedTerminal {
  volatile sig_atomic_t fd = -1;
  termios original{};
  volatile sig_atomic_t applied = 0;  // the watch's modes are in effect
  volatile sig_atomic_t wanted = 0;   // they should be (not suspended, not restored)
};
WatchedTerminal watched;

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

bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

}  // namespace

struct Keyboard::TerminalModes {
  termios modes;
};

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
  std::unique_ptr<Keyboard> keyboard(new Keyboard(fd, TerminalModes{original}));
  keyboard->require_foreground_ = require_foreground;
  if (!keyboard->Apply()) {
    keyboard->Restore();
    return nullptr;
  }
  keyboard->parser_.AddSequence(DescribedF10(fd));
  return keyboard;
}

Keyboard::Keyboard(int fd, const TerminalModes& original)
    : fd_(fd), original_(std::make_unique<TerminalModes>(original)) {
  watched.original = original.modes;
  watched.applied = 0;
  watched.fd = fd;
}

Keyboard::~Keyboard() { Restore(); }

bool Keyboard::InFront() const { return !require_foreground_ || InForeground(fd_); }

bool Keyboard::Apply() {
  termios modes = original_->modes;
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
    if (parser_.Feed(std::string_view(buffer, n), MonotonicMs()) > 0) MarkStopKey();
  }
}

void Keyboard::Suspend() {
  if (restored_) return;
  watched.wanted = 0;
  if (watched.applied) {
    SetModes(fd_, TCSANOW, original_->modes);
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
  const int wake_fd = SignalWakeFd();
  if (wake_fd >= 0) {
    while (read(wake_fd, buffer, sizeof buffer) > 0) {
    }
  }
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = poll(p, wake_fd >= 0 ? 2 : 1, -1);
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
    SetModes(fd_, TCSAFLUSH, original_->modes);
    watched.applied = 0;
  }
  watched.fd = -1;
  close(fd_);
}

void RestoreKeyboardTerminal(bool discard_input) {
  if (watched.fd >= 0 && watched.applied) {
    SetModes(watched.fd, discard_input ? TCSAFLUSH : TCSANOW, watched.original);
    watched.applied = 0;
  }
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
