/*
 * Keeps a text screen in memory as pairs of character and attribute bytes and carries out writes,
 * clears, cursor moves and scrolling on it. Text lands at the cursor in the current attribute and
 * wraps through LineEnd, which scrolls the window once the cursor is on its bottom row. Changes to
 * cells or cursor raise generation_; a change of colour does not, since it only affects cells
 * written later.
 */
#include "display/screen.h"

#include <cstring>

namespace dlcount {

namespace {
constexpr int kRowBytes = 2 * kScreenColumns;
}  // namespace

Screen::Screen() { BlankRows(1, kScreenRows); }

void Screen::SetWindow(int top, int bottom) {
  window_top_ = top;
  window_bottom_ = bottom;
  Position(top, 1);
}

void Screen::SetForeground(int foreground) {
  foreground_ = foreground;
  attribute_ = CellAttribute(foreground_, background_);
}

void Screen::SetBackground(int background) {
  background_ = background;
  attribute_ = CellAttribute(foreground_, background_);
}

void Screen::Position(int row, int column) {
  frame_.cursor_row = row;
  frame_.cursor_column = column;
  ++generation_;
}

// The blanks take the current attribute, so the colours must be set before a clear. Rows count
// from 1, and top must not lie below bottom, because the top row is filled in any case.
void Screen::BlankRows(int top, int bottom) {
  // One blank row, then copies of it: an entry header clears 14 rows.
  uint8_t* first = &frame_.cells[CellFrame::Index(top, 1)];
  for (int i = 0; i < kRowBytes; i += 2) {
    first[i] = ' ';
    first[i + 1] = attribute_;
  }
  for (int row = top + 1; row <= bottom; ++row) {
    std::memcpy(&frame_.cells[CellFrame::Index(row, 1)], first, kRowBytes);
  }
  ++generation_;
}

void Screen::ClearWindow() {
  BlankRows(window_top_, window_bottom_);
  Position(window_top_, 1);
}

void Screen::ClearAll() {
  BlankRows(1, kScreenRows);
  Position(1, 1);
}

// Text that does not fit in the rest of the row starts on the next one. With 80 columns and the
// cursor in column 75 there is room for 6: six bytes stay, seven move down. From column 1 moving
// would gain nothing, so longer text just wraps.
void Screen::WriteItem(std::string_view text) {
  int room = kScreenColumns - (frame_.cursor_column - 1);
  if (static_cast<int>(text.size()) > room && frame_.cursor_column != 1) LineEnd();
  WriteBytes(text);
}

void Screen::WriteBytes(std::string_view text) {
  // WriteByte for each byte, a row's worth at a time.
  while (!text.empty()) {
    // After a full row the cursor stands one past the last column, and the line end waits for the
    // next byte. Filling the bottom row exactly therefore does not scroll it.
    if (frame_.cursor_column > kScreenColumns) LineEnd();
    size_t room = static_cast<size_t>(kScreenColumns + 1 - frame_.cursor_column);
    size_t count = text.size() < room ? text.size() : room;
    uint8_t* cell = &frame_.cells[CellFrame::Index(frame_.cursor_row, frame_.cursor_column)];
    for (size_t i = 0; i < count; ++i, cell += 2) {
      cell[0] = static_cast<uint8_t>(text[i]);
      cell[1] = attribute_;
    }
    frame_.cursor_column += static_cast<int>(count);
    // Adds one for each byte, the same as WriteByte would.
    generation_ += count;
    text.remove_prefix(count);
  }
}

void Screen::WriteByte(uint8_t byte) {
  if (frame_.cursor_column > kScreenColumns) LineEnd();
  uint8_t* cell = &frame_.cells[CellFrame::Index(frame_.cursor_row, frame_.cursor_column)];
  cell[0] = byte;
  cell[1] = attribute_;
  ++frame_.cursor_column;
  ++generation_;
}

void Screen::LineEnd() {
  int row = frame_.cursor_row;
  if (row == window_bottom_) {
    if (window_bottom_ > window_top_) {
      // The stretches overlap, so this has to be memmove. For a window of rows 5 to 10, rows 6 to
      // 10 move to 5 to 9 and row 10 is blanked; a window of one row is only blanked.
      std::memmove(&frame_.cells[CellFrame::Index(window_top_, 1)],
                   &frame_.cells[CellFrame::Index(window_top_ + 1, 1)],
                   (window_bottom_ - window_top_) * kRowBytes);
    }
    BlankRows(window_bottom_, window_bottom_);
  } else if (row < kScreenRows) {
    ++row;
  }
  // Below a window that ends above row 25 the cursor stays on row 25.
  Position(row, 1);
}

void Screen::WriteConsoleText(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      LineEnd();
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;  // one line end for CR LF
      // A carriage return on its own stays on the row, so the text after it overwrites what stands
      // there.
      Position(frame_.cursor_row, 1);
    } else {
      WriteByte(static_cast<uint8_t>(c));
    }
  }
}

std::string Screen::RowText(int row) const {
  std::string text(kScreenColumns, ' ');
  for (int column = 1; column <= kScreenColumns; ++column) {
    text[column - 1] = static_cast<char>(frame_.Byte(row, column));
  }
  return text;
}

}  // namespace dlcount
