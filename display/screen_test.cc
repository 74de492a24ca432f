/*
 * Drives the console model through its public calls and reads back cells, attributes and the
 * cursor. Apart from the attribute arithmetic, each test builds its own Screen, so no state passes
 * between them and each starts with blank cells and the cursor at (1, 1). Two situations matter
 * most: column 81, where the cursor stays after a write in column 80, and the window's bottom row,
 * where a line end scrolls instead of moving down.
 */
#include "display/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace dlcount {
namespace {

// Columns count from 1 and string positions from 0, hence the minus one. A count that runs past
// column 80 gives a shorter string.
std::string Cells(const Screen& s, int row, int column, int count) {
  return s.RowText(row).substr(column - 1, count);
}

TEST(ScreenTest, AttributeKeepsThreeBackgroundBitsAndBlinksFrom16) {
  EXPECT_EQ(CellAttribute(7, 0), 0x07);
  EXPECT_EQ(CellAttribute(1, 11), 0x31);  // light cyan background shows as cyan
  EXPECT_EQ(CellAttribute(8, 7), 0x78);
  EXPECT_EQ(CellAttribute(15, 15), 0x7F);
  EXPECT_EQ(CellAttribute(16, 0), 0x80);
  EXPECT_EQ(CellAttribute(31, 4), 0xCF);
}

TEST(ScreenTest, SettingOneColourKeepsTheOther) {
  Screen s;
  EXPECT_EQ(s.attribute(), 0x07);
  s.SetBackground(4);
  EXPECT_EQ(s.attribute(), 0x47);
  s.SetForeground(30);
  EXPECT_EQ(s.attribute(), 0xCE);
  s.WriteByte('x');
  EXPECT_EQ(s.Attribute(1, 1), 0xCE);
}

TEST(ScreenTest, WriteInColumn80PutsTheMoveOff) {
  Screen s;
  s.Position(5, 80);
  s.WriteByte('a');
  EXPECT_EQ(s.cursor_row(), 5);
  EXPECT_EQ(s.cursor_column(), 81);
  s.WriteByte('b');
  EXPECT_EQ(s.Byte(6, 1), 'b');
  EXPECT_EQ(s.cursor_row(), 6);
  EXPECT_EQ(s.cursor_column(), 2);
}

TEST(ScreenTest, ItemThatDoesNotFitStartsOnTheNextRow) {
  struct Case {
    int column;
    int length;
    int start_row, start_column;
  } cases[] = {
      {38, 43, 3, 38},                                  // exactly the rest of the row
      {38, 44, 4, 1},  {1, 80, 3, 1},  {1, 100, 3, 1},  // at column 1 no line end: it runs on
      {81, 1, 4, 1},   {60, 0, 3, 60},                  // an empty item fits anywhere
  };
  for (const Case& c : cases) {
    Screen s;
    // Position takes columns 1 to 80 only, so column 81 is reached by a write in column 80.
    s.Position(3, c.column == 81 ? 80 : c.column);
    if (c.column == 81) s.WriteByte('#');
    s.WriteItem(std::string(c.length, 'x'));
    int end = (c.start_column - 1) + c.length;  // cells from the row start
    SCOPED_TRACE(testing::Message() << "column " << c.column << " length " << c.length);
    if (c.length > 0) {
      EXPECT_EQ(s.Byte(c.start_row, c.start_column), 'x');
      // For 100 bytes from column 1, end is 100: row 3 + 99 / 80 = 4, column 99 % 80 + 2 = 21.
      // Taking one off first keeps an item that ends in column 80 on its own row, with the cursor
      // at 81.
      EXPECT_EQ(s.cursor_row(), c.start_row + (end - 1) / 80);
      EXPECT_EQ(s.cursor_column(), (end - 1) % 80 + 2);
    } else {
      EXPECT_EQ(s.cursor_column(), c.column);
    }
  }
}

TEST(ScreenTest, WriteBytesHasNoFitTest) {
  Screen s;
  s.Position(2, 75);
  s.WriteBytes("1234567890");
  EXPECT_EQ(Cells(s, 2, 75, 6), "123456");
  EXPECT_EQ(Cells(s, 3, 1, 4), "7890");
}

TEST(ScreenTest, LineEndOnTheBottomRowScrollsOnlyTheWindow) {
  Screen s;
  for (int row = 1; row <= 25; ++row) {
    s.Position(row, 1);
    s.WriteByte(static_cast<uint8_t>('A' + row - 1));
  }
  s.SetWindow(10, 12);
  // Set after the letters are written, so that only the row blanked by the scroll can carry it.
  // The J of row 10 is the letter that drops out.
  s.SetBackground(2);
  s.Position(12, 5);
  s.LineEnd();
  EXPECT_EQ(s.cursor_row(), 12);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.Byte(9, 1), 'I');
  EXPECT_EQ(s.Byte(10, 1), 'K');
  EXPECT_EQ(s.Byte(11, 1), 'L');
  EXPECT_EQ(s.RowText(12), std::string(80, ' '));
  EXPECT_EQ(s.Attribute(12, 40), 0x27);
  EXPECT_EQ(s.Byte(13, 1), 'M');
  EXPECT_EQ(s.Attribute(11, 1), 0x07);  // moved cells keep their attribute
}

TEST(ScreenTest, LineEndAboveTheBottomMovesDown) {
  Screen s;
  s.SetWindow(12, 25);
  s.Position(14, 33);
  s.LineEnd();
  EXPECT_EQ(s.cursor_row(), 15);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenTest, DeferredWrapOnTheBottomRowScrolls) {
  Screen s;
  s.SetWindow(20, 25);
  s.Position(25, 80);
  // The b finds the cursor at column 81, and its line end on row 25 scrolls the a up to row 24
  // before b is written.
  s.WriteBytes("ab");
  EXPECT_EQ(s.Byte(24, 80), 'a');
  EXPECT_EQ(s.Byte(25, 1), 'b');
}

TEST(ScreenTest, ClearWindowBlanksItsRowsAndHomesTheCursor) {
  Screen s;
  s.Position(11, 1);
  s.WriteByte('k');
  s.Position(13, 1);
  s.WriteByte('m');
  s.SetWindow(12, 25);
  s.SetForeground(8);
  s.SetBackground(7);
  s.Position(20, 20);
  s.ClearWindow();
  EXPECT_EQ(s.Byte(11, 1), 'k');
  EXPECT_EQ(s.Byte(13, 1), ' ');
  EXPECT_EQ(s.Attribute(12, 1), 0x78);
  EXPECT_EQ(s.Attribute(25, 80), 0x78);
  EXPECT_EQ(s.Attribute(11, 80), 0x07);
  EXPECT_EQ(s.cursor_row(), 12);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenTest, ConsoleTextLineEndsAndCarriageReturns) {
  Screen s;
  s.SetWindow(12, 25);
  s.Position(25, 70);
  // The first line end scrolls abc to row 24; the lone \r then lets X replace the d.
  s.WriteConsoleText("abc\r\nde\rX");
  EXPECT_EQ(Cells(s, 24, 70, 3), "abc");
  EXPECT_EQ(Cells(s, 25, 1, 2), "Xe");
  EXPECT_EQ(s.cursor_column(), 2);
  s.WriteConsoleText("\n\x1b");
  EXPECT_EQ(s.Byte(25, 1), 0x1B);  // a control byte is a glyph like any other
}

TEST(ScreenTest, GenerationMovesWithEveryChange) {
  Screen s;
  uint64_t g = s.generation();
  s.SetForeground(3);  // colours alone change no cell
  EXPECT_EQ(s.generation(), g);
  s.WriteByte('a');
  EXPECT_GT(s.generation(), g);
  g = s.generation();
  s.Position(2, 2);
  EXPECT_GT(s.generation(), g);
}

}  // namespace
}  // namespace dlcount
