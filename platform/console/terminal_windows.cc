// The screen on the Windows console: the 80x25 cells are written into the top
// left of the visible window with WriteConsoleOutputW, only the cells that
// changed; code page 437 bytes become their glyphs, and the PC attributes are
// the console's own (the same bits; the blink bit is left off).
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/base/clock.h"
#include "platform/console/terminal.h"

namespace dlcount {

namespace {

HANDLE OutputOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The top left of the visible window and its size; false when `fd` is no
// console.
bool QueryWindow(int fd, COORD* origin, TerminalSize* size) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(OutputOf(fd), &info)) return false;
  *origin = {info.srWindow.Left, info.srWindow.Top};
  size->rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  size->columns = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

// The glyph of a cell as one UTF-16 unit (every code page 437 glyph is one).
wchar_t GlyphOf(uint8_t byte) {
  std::string_view utf8 = CellGlyph(byte, GlyphSet::kUtf8);
  auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(utf8[i])); };
  if (utf8.size() == 1) return static_cast<wchar_t>(b(0));
  if (utf8.size() == 2) return static_cast<wchar_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  return static_cast<wchar_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
}

CHAR_INFO CellOf(const CellFrame& frame, int row, int column) {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = GlyphOf(frame.Byte(row, column));
  cell.Attributes = frame.Attribute(row, column) & 0x7F;
  return cell;
}

// Writes columns [first, last] of one row.
bool WriteRun(HANDLE out, COORD origin, const CellFrame& frame, int row, int first, int last) {
  CHAR_INFO cells[kScreenColumns];
  for (int column = first; column <= last; ++column)
    cells[column - first] = CellOf(frame, row, column);
  SHORT top = static_cast<SHORT>(origin.Y + row - 1);
  SMALL_RECT place{static_cast<SHORT>(origin.X + first - 1), top,
                   static_cast<SHORT>(origin.X + last - 1), top};
  return WriteConsoleOutputW(out, cells, {static_cast<SHORT>(last - first + 1), 1}, {0, 0},
                             &place) != 0;
}

bool SameCell(const CellFrame& a, const CellFrame& b, int row, int column) {
  int index = CellFrame::Index(row, column);
  return a.cells[index] == b.cells[index] && a.cells[index + 1] == b.cells[index + 1];
}

COORD window_origin = {0, 0};

}  // namespace

// A console window smaller than 80x25 is not drawn on, and says why; the
// terminal rules of TERM are for POSIX terminals only.
std::string ScreenUnfitReason() {
  COORD origin{};
  TerminalSize size;
  if (!QueryWindow(1, &origin, &size)) return "";
  if (size.rows >= kScreenRows && size.columns >= kScreenColumns) return "";
  return "the console window is " + std::to_string(size.columns) + "x" + std::to_string(size.rows) +
         ", smaller than 80x25";
}

std::unique_ptr<Terminal> Terminal::OpenStandardOutput() {
  COORD origin{};
  TerminalSize size;
  if (!QueryWindow(1, &origin, &size)) return nullptr;
  // A window too small for the screen shows none of it.
  if (size.rows < kScreenRows || size.columns < kScreenColumns) return nullptr;
  window_origin = origin;
  return std::unique_ptr<Terminal>(new Terminal(1, GlyphSet::kCp437));
}

Terminal::Terminal(int fd, GlyphSet glyphs) : fd_(fd), glyphs_(glyphs) {
  COORD origin{};
  QueryWindow(fd, &origin, &size_);
}

Terminal::~Terminal() = default;

void Terminal::CheckResize() {
  COORD origin{};
  TerminalSize size;
  if (!QueryWindow(fd_, &origin, &size)) return;
  // A moved window shows other cells: draw all of them there.
  if (origin.X != window_origin.X || origin.Y != window_origin.Y || size.rows != size_.rows ||
      size.columns != size_.columns) {
    window_origin = origin;
    size_ = size;
    front_valid_ = false;
  }
}

void Terminal::DrawIfDue(const CellFrame& frame, uint64_t generation) {
  if (front_valid_ && generation == drawn_generation_) return;
  if (MonotonicMs() - last_draw_ms_ < kFrameIntervalMs) return;
  Draw(frame, generation);
}

void Terminal::Draw(const CellFrame& frame, uint64_t generation) {
  if (broken_) return;
  CheckResize();
  HANDLE out = OutputOf(fd_);
  for (int row = 1; row <= kScreenRows && !broken_; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (front_valid_ && SameCell(front_, frame, row, column)) continue;
      int last = column;
      while (last < kScreenColumns && !(front_valid_ && SameCell(front_, frame, row, last + 1))) {
        ++last;
      }
      // After a failure the console is gone; the run goes on without it.
      if (!WriteRun(out, window_origin, frame, row, column, last)) broken_ = true;
      column = last;
    }
  }
  int cursor_column = frame.cursor_column > kScreenColumns ? kScreenColumns : frame.cursor_column;
  SetConsoleCursorPosition(out, {static_cast<SHORT>(window_origin.X + cursor_column - 1),
                                 static_cast<SHORT>(window_origin.Y + frame.cursor_row - 1)});
  front_ = frame;
  front_valid_ = true;
  drawn_generation_ = generation;
  last_draw_ms_ = MonotonicMs();
}

}  // namespace dlcount
