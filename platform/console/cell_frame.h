// One text screen as the console holds it: 80 x 25 cells, each a code page
// 437 byte and a PC attribute, plus the cursor. The screen model fills it;
// the terminal renderer draws it.
#ifndef DLCOUNT_PLATFORM_CONSOLE_CELL_FRAME_H_
#define DLCOUNT_PLATFORM_CONSOLE_CELL_FRAME_H_

#include <array>
#include <cstdint>

namespace dlcount {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// Attribute bits: 0-3 foreground, 4-6 background, 7 blink.
struct CellFrame {
  // Row-major; cell (row, column), both from 1, is at index
  // 2 * ((row - 1) * 80 + column - 1): the byte, then its attribute.
  std::array<uint8_t, 2 * kScreenRows * kScreenColumns> cells{};
  int cursor_row = 1;
  int cursor_column = 1;  // 81 after a write in column 80 (the move is put off)

  static constexpr int Index(int row, int column) {
    return 2 * ((row - 1) * kScreenColumns + (column - 1));
  }
  uint8_t Byte(int row, int column) const { return cells[Index(row, column)]; }
  uint8_t Attribute(int row, int column) const { return cells[Index(row, column) + 1]; }

  bool operator==(const CellFrame&) const = default;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_CONSOLE_CELL_FRAME_H_
