/*
 * Puts cell frames on a POSIX terminal by writing escape sequences to standard output. The signal
 * handler only raises a flag; Draw picks it up through CheckResize, which queries the size again
 * and drops the remembered front frame, so the next rendering sends the full picture. Otherwise
 * Draw sends just the difference from that front frame.
 */
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/base/clock.h"
#include "platform/base/os_calls.h"
#include "platform/console/terminal.h"

namespace dlcount {

namespace {

volatile sig_atomic_t resized = 0;
void OnWindowChange(int) { resized = 1; }

TerminalSize QuerySize(int fd) {
  TerminalSize size;
  winsize ws{};
  // Some terminals report success with a size of zero; that counts as unknown, and the defaults of
  // TerminalSize stand.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    size.rows = ws.ws_row;
    size.columns = ws.ws_col;
  }
  return size;
}

}  // namespace

std::string ScreenUnfitReason() {
  if (!isatty(STDOUT_FILENO)) return "";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set";
  if (std::string_view(term) == "dumb") return "the terminal is dumb (TERM=dumb)";
  const TerminalSize size = QuerySize(STDOUT_FILENO);
  if (size.columns >= 80 && size.rows >= 25) return "";
  return "the terminal is " + std::to_string(size.columns) + "x" + std::to_string(size.rows) +
         ", smaller than 80x25";
}

std::unique_ptr<Terminal> Terminal::OpenStandardOutput() {
  if (!isatty(STDOUT_FILENO)) return nullptr;
  GlyphSet glyphs = GlyphSet::kUtf8;
  // The locale is looked at, not set: the rest of the program keeps the C locale.
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    glyphs = GlyphSetForCodeset(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
  }
  std::unique_ptr<Terminal> terminal(new Terminal(STDOUT_FILENO, glyphs));
  terminal->Send(ClearSequence(terminal->size_));
  return terminal;
}

Terminal::Terminal(int fd, GlyphSet glyphs) : fd_(fd), glyphs_(glyphs), size_(QuerySize(fd)) {
  struct sigaction old {};
  // The handler is installed only over the default action, so one set elsewhere stays in place.
  // watching_resize_ tells the destructor whether there is anything to undo.
  if (sigaction(SIGWINCH, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction action {};
    action.sa_handler = OnWindowChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    watching_resize_ = sigaction(SIGWINCH, &action, nullptr) == 0;
  }
  out_.reserve(32 * 1024);
}

Terminal::~Terminal() {
  if (watching_resize_) signal(SIGWINCH, SIG_DFL);
}

void Terminal::CheckResize() {
  if (!resized) return;
  // Cleared before the query: a signal that arrives in between raises the flag again and the next
  // draw asks once more. Clearing it afterwards could lose that resize.
  resized = 0;
  size_ = QuerySize(fd_);
  // The terminal may have moved or reflowed what it showed: start afresh.
  Send("\x1b[0m\x1b[H\x1b[2J");
  front_valid_ = false;
}

void Terminal::DrawIfDue(const CellFrame& frame, uint64_t generation) {
  // A pending resize gets past this test even when the frame is unchanged, but still waits for the
  // frame interval.
  if (front_valid_ && generation == drawn_generation_ && !resized) return;
  if (MonotonicMs() - last_draw_ms_ < kFrameIntervalMs) return;
  Draw(frame, generation);
}

void Terminal::Draw(const CellFrame& frame, uint64_t generation) {
  CheckResize();
  out_.clear();
  RenderFrame(front_valid_ ? &front_ : nullptr, frame, size_, glyphs_, &out_);
  Send(out_);
  front_ = frame;
  front_valid_ = true;
  drawn_generation_ = generation;
  last_draw_ms_ = MonotonicMs();
}

void Terminal::Send(const std::string& bytes) {
  // After a failure the terminal is gone; the run goes on without it.
  if (!broken_) broken_ = !OsWriteAllUninjected(fd_, bytes.data(), bytes.size());
}
}  // namespace dlcount
