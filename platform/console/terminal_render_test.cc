// The renderer's plain functions, on every host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/console/terminal.h"

namespace dlcount {
namespace {

// A small terminal that understands what the renderer may send: cursor
// moves, graphic renditions, erase, CR, LF and UTF-8 characters. Anything
// else, a wrap at the right margin or a scroll is recorded as an error.
class VirtualTerminal {
 public:
  // 39 and 49 are the codes for default colours. No PC attribute maps to them, so a cell that was
  // never drawn is told apart by AttributeOf.
  struct Cell {
    std::string glyph = "?";
    int fg = 39, bg = 49;
    bool blink = false;
  };

  VirtualTerminal(int rows, int columns) : rows_(rows), columns_(columns), cells_(rows * columns) {}

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = bytes[i];
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b == '\n') {
        // A scroll is only counted; the cells stay where they are. The column is kept as well, as
        // LF alone does not return the carriage.
        if (row_ == rows_) {
          ++scrolls_;
        } else {
          ++row_;
        }
        wrap_pending_ = false;
        ++i;
      } else if (b == '\r') {
        column_ = 1;
        wrap_pending_ = false;
        ++i;
      } else if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xc2) || b > 0xef) {
        Error("control or stray byte " + std::to_string(b));
        ++i;
      } else {
        size_t length = b < 0x80 ? 1 : b < 0xe0 ? 2 : 3;
        std::string glyph = bytes.substr(i, length);
        for (size_t k = 1; k < glyph.size(); ++k) {
          if ((static_cast<unsigned char>(glyph[k]) & 0xc0) != 0x80) Error("bad UTF-8");
        }
        Put(glyph);
        i += length;
      }
    }
  }

  // Rows and columns count from 1 and the cells lie row by row: on 80 columns, row 2 column 1 is
  // index 80.
  const Cell& At(int row, int column) const { return cells_[(row - 1) * columns_ + column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }
  int scrolls() const { return scrolls_; }
  const std::vector<std::string>& errors() const { return errors_; }
  // Changes glyphs only, so tests can mark the screen and later see which cells were left alone.
  void Fill(const std::string& glyph) {
    for (Cell& c : cells_) c.glyph = glyph;
  }

 private:
  void Error(const std::string& what) { errors_.push_back(what); }

  void Put(const std::string& glyph) {
    // A glyph in the last column leaves the cursor there with a wrap pending. Another glyph before
    // a cursor move, CR or LF would land on the next line of a real terminal, so it is recorded as
    // an error.
    if (wrap_pending_) Error("wrapped at the right margin");
    Cell& c = cells_[(row_ - 1) * columns_ + column_ - 1];
    c.glyph = glyph;
    c.fg = fg_;
    c.bg = bg_;
    c.blink = blink_;
    if (column_ == columns_) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  // Handles one sequence starting at index i and returns the index at which Feed goes on. On
  // malformed input it still moves forward, so Feed cannot loop for ever.
  size_t Escape(const std::string& bytes, size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      Error("escape without [");
      return i + 1;
    }
    size_t j = i + 2;
    std::vector<int> params;
    // -1 means no digit seen yet, which tells an omitted parameter from a written 0. In "17;40"
    // the value goes 1, 17, is stored at the semicolon, and starts again for 40.
    int value = -1;
    while (j < bytes.size() && (isdigit(bytes[j]) || bytes[j] == ';')) {
      if (bytes[j] == ';') {
        params.push_back(value < 0 ? 0 : value);
        value = -1;
      } else {
        value = (value < 0 ? 0 : value * 10) + (bytes[j] - '0');
      }
      ++j;
    }
    // Stores the last parameter, which no semicolon follows. A sequence without parameters keeps
    // an empty list, and the branches below supply its defaults.
    if (value >= 0 || !params.empty()) params.push_back(value < 0 ? 0 : value);
    if (j >= bytes.size()) {
      Error("cut sequence");
      return j;
    }
    char final = bytes[j];
    if (final == 'H') {
      row_ = params.size() > 0 && params[0] > 0 ? params[0] : 1;
      column_ = params.size() > 1 && params[1] > 0 ? params[1] : 1;
      // The error is recorded before the clamping, which keeps later indexing into cells_ within
      // bounds.
      if (row_ > rows_ || column_ > columns_) Error("cursor outside the terminal");
      row_ = std::min(row_, rows_);
      column_ = std::min(column_, columns_);
      wrap_pending_ = false;
    } else if (final == 'm') {
      if (params.empty()) params.push_back(0);
      for (int p : params) {
        if (p == 0) {
          fg_ = 39, bg_ = 49, blink_ = false;
        } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
          fg_ = p;
        } else if (p >= 40 && p <= 47) {
          bg_ = p;
        } else if (p == 5) {
          blink_ = true;
        } else {
          Error("unexpected rendition " + std::to_string(p));
        }
      }
    } else if (final == 'J' && params.size() == 1 && params[0] == 2) {
      // Erased cells take the rendition in force, and the cursor does not move.
      for (Cell& c : cells_) c = Cell{" ", fg_, bg_, blink_};
    } else {
      Error(std::string("unexpected sequence ending in ") + final);
    }
    return j + 1;
  }

  int rows_, columns_;
  std::vector<Cell> cells_;
  int row_ = 1, column_ = 1;
  bool wrap_pending_ = false;
  int fg_ = 39, bg_ = 49;
  bool blink_ = false;
  int scrolls_ = 0;
  std::vector<std::string> errors_;
};

// The PC attribute a terminal cell shows, from its ANSI colours.
int PcFromAnsi(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }
// The inverse of AttributeSgr: foreground 94, background 41 and blink give 9, 0x40 and 0x80,
// together 0xC9. Default colours give -1, which equals no attribute byte.
int AttributeOf(const VirtualTerminal::Cell& c) {
  if (c.fg == 39 || c.bg == 49) return -1;
  int fg = c.fg >= 90 ? 8 + PcFromAnsi(c.fg - 90) : PcFromAnsi(c.fg - 30);
  return fg | PcFromAnsi(c.bg - 40) << 4 | (c.blink ? 0x80 : 0);
}

CellFrame RandomFrame(std::mt19937& random) {
  CellFrame frame;
  for (uint8_t& b : frame.cells) b = static_cast<uint8_t>(random());
  frame.cursor_row = 1 + random() % 25;
  // Column 81 is one past the right edge of the screen, so the clamping of the cursor is exercised
  // too.
  frame.cursor_column = 1 + random() % 81;
  return frame;
}

// Every cell of the drawn corner shows the frame's glyph in its attribute.
void ExpectShows(const VirtualTerminal& vt, const CellFrame& frame, int rows, int columns) {
  int wrong = 0;
  for (int row = 1; row <= std::min(rows, 25); ++row) {
    for (int column = 1; column <= std::min(columns, 80); ++column) {
      const VirtualTerminal::Cell& c = vt.At(row, column);
      if (c.glyph != CellGlyph(frame.Byte(row, column), GlyphSet::kUtf8) ||
          AttributeOf(c) != frame.Attribute(row, column)) {
        // Reports the first four wrong cells one by one; the rest are only counted, which keeps a
        // badly broken frame readable.
        if (++wrong < 5) ADD_FAILURE() << "cell " << row << "," << column;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(vt.row(), std::min(frame.cursor_row, rows));
  EXPECT_EQ(vt.column(), std::min({frame.cursor_column, 80, columns}));
  EXPECT_EQ(vt.scrolls(), 0);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(vt.errors().empty()) << vt.errors().front();
}

TEST(TerminalTest, FullAndChangedFramesReachTheTerminalExactly) {
  // An exact fit, where the screen's last column is also the terminal's and leaves a wrap pending;
  // room to spare; a clipped screen; and one column more than the screen, where no wrap arises.
  struct Size {
    int rows, columns;
  } sizes[] = {{25, 80}, {40, 132}, {20, 60}, {25, 81}};
  // The fixed seed gives the same frames on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (Size size : sizes) {
    SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
    VirtualTerminal vt(size.rows, size.columns);
    vt.Fill("x");
    CellFrame front = RandomFrame(random);
    std::string out;
    RenderFrame(nullptr, front, {size.rows, size.columns}, GlyphSet::kUtf8, &out);
    vt.Feed(out);
    ExpectShows(vt, front, size.rows, size.columns);
    for (int round = 0; round < 20; ++round) {
      CellFrame back = front;
      // The first ten rounds change at most 8 bytes, which leaves gaps to jump or refill; the
      // later ones change up to 3000, which makes long runs.
      int changes = 1 + random() % (round < 10 ? 8 : 3000);
      for (int k = 0; k < changes; ++k) back.cells[random() % back.cells.size()] = random();
      back.cursor_row = 1 + random() % 25;
      back.cursor_column = 1 + random() % 81;
      out.clear();
      RenderFrame(&front, back, {size.rows, size.columns}, GlyphSet::kUtf8, &out);
      vt.Feed(out);
      ExpectShows(vt, back, size.rows, size.columns);
      // The terminal keeps its contents between rounds, so front must follow what was last fed to
      // it.
      front = back;
    }
    if (size.columns > 80) {
      // The mark from Fill must survive just outside the 80x25 corner: the renderer may not touch
      // the rest of a larger terminal.
      EXPECT_EQ(vt.At(1, 81).glyph, "x");
    }
    if (size.rows > 25) {
      EXPECT_EQ(vt.At(26, 1).glyph, "x");
    }
  }
}

TEST(TerminalTest, UnchangedFrameSendsNothingAndOneCellLittle) {
  std::mt19937 random(3);
  CellFrame front = RandomFrame(random);
  std::string out;
  RenderFrame(&front, front, {}, GlyphSet::kUtf8, &out);
  EXPECT_EQ(out, "");
  CellFrame back = front;
  back.cells[CellFrame::Index(17, 40)] = 'Z';
  back.cells[CellFrame::Index(17, 40) + 1] = 0x78;
  RenderFrame(&front, back, {}, GlyphSet::kUtf8, &out);
  // One changed cell costs a cursor move, a rendition and a glyph, followed by the closing reset
  // and the frame's own cursor position.
  std::string expected = "\x1b[17;40H" + AttributeSgr(0x78) + "Z\x1b[0m\x1b[" +
                         std::to_string(front.cursor_row) + ";" +
                         std::to_string(std::min(front.cursor_column, 80)) + "H";
  EXPECT_EQ(out, expected);
}

TEST(TerminalTest, CursorMoveAloneIsSent) {
  CellFrame front;
  CellFrame back = front;
  back.cursor_row = 20;
  std::string out;
  RenderFrame(&front, back, {}, GlyphSet::kUtf8, &out);
  EXPECT_EQ(out, "\x1b[0m\x1b[20;1H");
  out.clear();
  RenderFrame(&front, back, {10, 40}, GlyphSet::kUtf8, &out);
  EXPECT_EQ(out, "\x1b[0m\x1b[10;1H");  // clamped to a small terminal
}

TEST(TerminalTest, AttributesBecomeTheTerminalsSixteenColours) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x31, "\x1b[0;34;46m"},    // blue on cyan
      {0x3F, "\x1b[0;97;46m"},    // white on cyan
      {0x78, "\x1b[0;90;47m"},    // dark grey on light grey
      {0x74, "\x1b[0;31;47m"},    // red on light grey
      {0x76, "\x1b[0;33;47m"},    // brown on light grey
      {0x75, "\x1b[0;35;47m"},    // magenta
      {0x8E, "\x1b[0;93;40;5m"},  // blinking yellow
      {0xC9, "\x1b[0;94;41;5m"},  // blinking light blue on red
  };
  // The cast prints the attribute as a number; a bare uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(AttributeSgr(c.attribute), c.sgr) << int(c.attribute);
}

// The upper half's glyphs are held against the system's own table where
// there is one (terminal_render_posix_test.cc).
TEST(TerminalTest, EveryByteHasAPrintableGlyph) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string_view glyph = CellGlyph(static_cast<uint8_t>(b), GlyphSet::kUtf8);
    VirtualTerminal vt(1, 2);
    vt.Feed(std::string(glyph));
    EXPECT_TRUE(vt.errors().empty());
    EXPECT_EQ(vt.column(), 2);  // exactly one character
    if (b >= 0x20 && b < 0x7f) {
      EXPECT_EQ(glyph, std::string(1, static_cast<char>(b)));
    }
    for (GlyphSet set : {GlyphSet::kAscii, GlyphSet::kCp437}) {
      std::string_view g = CellGlyph(static_cast<uint8_t>(b), set);
      // Must be an ASSERT, since g[0] is read next and an empty view has no first byte.
      ASSERT_EQ(g.size(), 1u);
      unsigned char c = g[0];
      // High bytes may pass only in the code page 437 set; below 0x80 both sets must stay within
      // printable ASCII, or a glyph would act as a control code.
      EXPECT_TRUE((c >= 0x20 && c < 0x7f) || (set == GlyphSet::kCp437 && c >= 0x80));
    }
  }
  EXPECT_EQ(CellGlyph(0x00, GlyphSet::kUtf8), " ");
  EXPECT_EQ(CellGlyph(0x01, GlyphSet::kUtf8), "\u263A");
  EXPECT_EQ(CellGlyph(0x10, GlyphSet::kUtf8), "\u25BA");
  EXPECT_EQ(CellGlyph(0x1B, GlyphSet::kUtf8), "\u2190");
  EXPECT_EQ(CellGlyph(0x7F, GlyphSet::kUtf8), "\u2302");
  EXPECT_EQ(CellGlyph(219, GlyphSet::kUtf8), "\u2588");
  EXPECT_EQ(CellGlyph(0xC4, GlyphSet::kAscii), "-");
}

TEST(TerminalTest, GlyphSetFollowsTheCodeset) {
  EXPECT_EQ(GlyphSetForCodeset("UTF-8"), GlyphSet::kUtf8);
  EXPECT_EQ(GlyphSetForCodeset("utf8"), GlyphSet::kUtf8);
  EXPECT_EQ(GlyphSetForCodeset("ANSI_X3.4-1968"), GlyphSet::kUtf8);
  EXPECT_EQ(GlyphSetForCodeset("IBM437"), GlyphSet::kCp437);
  // In other eight-bit codesets the upper bytes stand for other characters, so the ASCII
  // look-alikes are expected.
  EXPECT_EQ(GlyphSetForCodeset("ISO-8859-1"), GlyphSet::kAscii);
  EXPECT_EQ(GlyphSetForCodeset("KOI8-R"), GlyphSet::kAscii);
}

TEST(TerminalTest, ClearPushesTheOldScreenIntoScrollback) {
  VirtualTerminal vt(30, 100);
  vt.Fill("o");
  vt.Feed(ClearSequence({30, 100}));
  // One scroll for each of the 30 rows, which holds only if the line feeds start on the bottom
  // row.
  EXPECT_EQ(vt.scrolls(), 30);
  EXPECT_EQ(vt.At(30, 100).glyph, " ");
  EXPECT_EQ(vt.row(), 1);
  EXPECT_EQ(vt.column(), 1);
  EXPECT_TRUE(vt.errors().empty());
}

}  // namespace
}  // namespace dlcount
