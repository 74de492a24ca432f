// The text console as a model: 80 x 25 cells of a code page 437 byte and an
// attribute, the colour state, a text window of whole rows that clears and
// scrolls on its own, and a cursor. Every operation is a few plain cell
// writes; a renderer puts the cells on a terminal.
#ifndef DLCOUNT_DISPLAY_SCREEN_H_
#define DLCOUNT_DISPLAY_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/cell_frame.h"

namespace dlcount {

// Colour numbers of the console (foreground 16-31 are 0-15 blinking).
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightCyan = 11;
inline constexpr int kWhite = 15;

// The cell attribute for foreground f (0-31) and background b (0-15): only
// the low three bits of b reach the cell, and f from 16 up blinks.
constexpr uint8_t CellAttribute(int foreground, int background) {
  return static_cast<uint8_t>(16 * (background % 8) + foreground % 16 +
                              (foreground >= 16 ? 128 : 0));
}

class Screen {
 public:
  // All cells blank (byte 32, light grey on black), window rows 1 to 24,
  // colours 7 on 0, cursor at (1, 1).
  Screen();

  // The window becomes rows top..bottom (1 <= top <= bottom <= 25); the cursor
  // goes to (top, 1). Nothing is cleared.
  void SetWindow(int top, int bottom);

  // Changes one part of the colour state; the other keeps its value.
  // REQUIRES: foreground 0-31, background 0-15.
  void SetForeground(int foreground);
  void SetBackground(int background);

  // Moves the cursor. REQUIRES: row 1-25, column 1-80.
  void Position(int row, int column);

  // Blanks every cell of the window's rows with the current attribute; the
  // cursor goes to (top, 1).
  void ClearWindow();

  // Blanks all 25 rows with the current attribute; the cursor goes to (1, 1).
  void ClearAll();

  // A text item (or a number in print form): when it is longer than the rest
  // of the row and the cursor is not in column 1, a line end comes first.
  // Then its bytes are written one by one (WriteByte).
  void WriteItem(std::string_view text);

  // Bytes written one by one without the fit test (the grouped number format).
  void WriteBytes(std::string_view text);

  // One byte at the cursor in the current attribute. When the cursor column
  // is 81 a line end comes first. The column then goes up by one (to 81
  // after column 80: the move to the next row is put off).
  void WriteByte(uint8_t byte);

  // To column 1 of the next row; on the window's bottom row the window's rows
  // move up by one instead, its bottom row blanked with the current attribute.
  void LineEnd();

  // Console stream text: "\r\n" or "\n" is a line end, "\r" goes to column 1,
  // every other byte is written as its glyph (WriteByte).
  void WriteConsoleText(std::string_view text);

  int cursor_row() const { return frame_.cursor_row; }
  int cursor_column() const { return frame_.cursor_column; }
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  uint8_t attribute() const { return attribute_; }

  uint8_t Byte(int row, int column) const { return frame_.Byte(row, column); }
  uint8_t Attribute(int row, int column) const { return frame_.Attribute(row, column); }
  // The 80 bytes of a row.
  std::string RowText(int row) const;

  const CellFrame& frame() const { return frame_; }
  // Goes up by one with every change of a cell or of the cursor; the renderer
  // draws only when it has moved.
  uint64_t generation() const { return generation_; }

 private:
  void BlankRows(int top, int bottom);

  CellFrame frame_;
  int window_top_ = 1;
  int window_bottom_ = 24;
  int foreground_ = kLightGrey;
  int background_ = kBlack;
  uint8_t attribute_ = CellAttribute(kLightGrey, kBlack);
  uint64_t generation_ = 0;
};

}  // namespace dlcount

#endif  // DLCOUNT_DISPLAY_SCREEN_H_
