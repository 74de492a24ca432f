/*
 * Raises screen events on a StatusScreen and checks the resulting cells, colours and cursor
 * against fixed rows and columns. Apart from the last test, each starts from a fixture that has
 * cleared the screen and drawn the banner, so the window is rows 12 to 25 and the work area is
 * blank. Later events draw over what earlier ones left, so many tests raise two or more in a row
 * to show which old cells are wiped and which survive. The cursor is checked as well, because
 * console text continues from wherever the last event left it.
 */
#include "display/status_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace dlcount {
namespace {

constexpr uint8_t kWork = 0x78;  // dark grey on light grey

std::string Cells(const Screen& s, int row, int column, int count) {
  return s.RowText(row).substr(column - 1, count);
}

// The foreground of every cell in columns first..last of a row, or -1 when
// they differ or the background is not the work area's.
int Foreground(const Screen& s, int row, int first, int last) {
  // The first cell sets the colour to compare with, and the loop starts at that same cell so that
  // its background is tested too. The blink bit lies in the upper half of the attribute, so a
  // blinking cell also gives -1.
  int colour = s.Attribute(row, first) & 0x0F;
  for (int column = first; column <= last; ++column) {
    uint8_t a = s.Attribute(row, column);
    if ((a & 0x0F) != colour || (a & 0xF0) != 0x70) return -1;
  }
  return colour;
}

void ExpectCursor(const Screen& s, int row, int column) {
  EXPECT_EQ(s.cursor_row(), row);
  EXPECT_EQ(s.cursor_column(), column);
}

// Gives each test a fresh screen with the banner drawn. s_ is a read-only reference to the Screen
// inside status_, so it follows every later event; it must stay declared after status_, since
// members are initialised in that order.
class StatusScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    status_.ScreenCleared();
    // Clearing a cleared screen changes nothing visible, and Banner must work after it just the
    // same.
    status_.ScreenCleared();
    status_.Banner();
  }
  StatusScreen status_;
  const Screen& s_ = status_.screen();
};

// The bottom edge is written on row 12 in a window of rows 10 to 12, and the line end moves it to
// row 11. The side blocks of row 11 move to row 10 by the same scroll, which is why row 10 still
// has its sides and a blank middle.
TEST_F(StatusScreenTest, BannerLeavesAClosedFrameOnRows1To11) {
  const std::string blocks(80, static_cast<char>(kFullBlock));
  EXPECT_EQ(s_.RowText(1), blocks);
  EXPECT_EQ(s_.RowText(11), blocks);  // written on row 12, scrolled up
  for (int row = 2; row <= 10; ++row) {
    SCOPED_TRACE(row);
    for (int column : {1, 2, 79, 80}) {
      EXPECT_EQ(s_.Byte(row, column), kFullBlock);
      EXPECT_EQ(s_.Attribute(row, column), 0x31);
    }
    // Between the sides: the cyan field (background 11 reduced to 3).
    for (int column = 3; column <= 78; ++column) {
      EXPECT_EQ(s_.Attribute(row, column) & 0xF0, 0x30);
    }
  }
  EXPECT_EQ(Cells(s_, 10, 3, 76), std::string(76, ' '));
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(s_.Attribute(1, column), 0x31);
    EXPECT_EQ(s_.Attribute(11, column), 0x31);
  }
  // The field was cleared before the frame colour was set, so its blanks keep foreground 7 from
  // ScreenCleared.
  EXPECT_EQ(s_.Attribute(2, 40), 0x37);
}

TEST_F(StatusScreenTest, BannerTitleAndIdentification) {
  // The title has 50 characters and so fills columns 15 to 64; columns 14 and 65 must stay blank.
  EXPECT_EQ(Cells(s_, 3, 15, 50), kBannerTitle);
  EXPECT_EQ(s_.Attribute(3, 15), 0x3F);
  EXPECT_EQ(s_.Attribute(3, 64), 0x3F);
  EXPECT_EQ(s_.Byte(3, 14), ' ');
  EXPECT_EQ(s_.Byte(3, 65), ' ');
  struct Line {
    int row;
    uint8_t attribute;
  } lines[] = {{5, 0x38}, {7, 0x34}, {9, 0x31}};
  for (const Line& line : lines) {
    SCOPED_TRACE(line.row);
    const std::string inner = Cells(s_, line.row, 3, 76);
    // Position 0 of inner is column 3, inside the side blocks. Blanks between words belong to the
    // item and carry its colour, so every cell from the first to the last character is compared.
    size_t first = inner.find_first_not_of(' ');
    size_t last = inner.find_last_not_of(' ');
    ASSERT_NE(first, std::string::npos);
    for (size_t i = first; i <= last; ++i) {
      EXPECT_EQ(s_.Attribute(line.row, 3 + static_cast<int>(i)), line.attribute);
    }
  }
}

TEST_F(StatusScreenTest, BannerLeavesTheWorkAreaClearedAndReady) {
  for (int row = 12; row <= 25; ++row) {
    EXPECT_EQ(s_.RowText(row), std::string(80, ' '));
    EXPECT_EQ(s_.Attribute(row, 1), kWork);
    EXPECT_EQ(s_.Attribute(row, 80), kWork);
  }
  EXPECT_EQ(s_.window_top(), 12);
  EXPECT_EQ(s_.window_bottom(), 25);
  ExpectCursor(s_, 12, 1);
}

TEST_F(StatusScreenTest, LogPathFitsUpTo43Characters) {
  // The path starts in column 38, and 38 + 43 - 1 = 80, so 43 characters just fit. One more makes
  // WriteItem end the line first, and the whole path lands on row 16.
  const std::string path43(43, 'P');
  status_.LogScanHeader(path43);
  EXPECT_EQ(Cells(s_, 15, 26, 12), "PROCESSING: ");
  EXPECT_EQ(Foreground(s_, 15, 26, 37), kDarkGrey);
  EXPECT_EQ(Cells(s_, 15, 38, 43), path43);
  EXPECT_EQ(Foreground(s_, 15, 38, 80), kBlack);
  ExpectCursor(s_, 16, 1);

  const std::string path44(44, 'Q');
  status_.LogScanHeader(path44);
  EXPECT_EQ(Cells(s_, 15, 38, 43), path43);  // not overwritten: the path moved
  EXPECT_EQ(Cells(s_, 16, 1, 44), path44);
  ExpectCursor(s_, 17, 1);
}

TEST_F(StatusScreenTest, SkipNoticeWithALongNameStartsItOnRow13) {
  status_.NameExcluded("ABCDEFGHI.QWK");  // 13-character name
  // The label fills columns 60 to 68, which leaves 12 columns for the name. Label and name are
  // separate items, so only the name moves down when it has 13 characters.
  EXPECT_EQ(Cells(s_, 12, 60, 9), "SKIPPING ");
  EXPECT_EQ(Cells(s_, 12, 69, 12), std::string(12, ' '));
  EXPECT_EQ(Cells(s_, 13, 1, 13), "ABCDEFGHI.QWK");
  EXPECT_EQ(Foreground(s_, 13, 1, 13), kRed);
  ExpectCursor(s_, 14, 1);
}

TEST_F(StatusScreenTest, SkipNoticeOverwritesOnlyWhatItCovers) {
  status_.NameExcluded("MAIL.QWK");
  EXPECT_EQ(Cells(s_, 12, 60, 17), "SKIPPING MAIL.QWK");
  ExpectCursor(s_, 13, 1);
  status_.UploadSkipped();
  // UPLOAD covers the first six characters of MAIL.QWK, and the last two stay because this notice
  // wipes nothing.
  EXPECT_EQ(Cells(s_, 12, 60, 17), "SKIPPING UPLOADWK");
  status_.DownloadFound();
  EXPECT_EQ(Cells(s_, 12, 60, 21), std::string("SKIPPING") + std::string(13, ' '));
  EXPECT_EQ(Foreground(s_, 12, 60, 79), kDarkGrey);
  ExpectCursor(s_, 13, 1);
  status_.NameExcluded("ABCDEFGHIJKL");  // 12 characters fit up to column 80
  EXPECT_EQ(Cells(s_, 12, 69, 12), "ABCDEFGHIJKL");
  ExpectCursor(s_, 13, 1);
  status_.RecordCompared("FOO.ZIP", 0, 1);
  // The wipe for a compared record is ten blanks, columns 69 to 78, so the last two letters of the
  // 12-character name remain in columns 79 and 80.
  EXPECT_EQ(Cells(s_, 12, 60, 21), "SKIPPING" + std::string(11, ' ') + "KL");
}

TEST_F(StatusScreenTest, ReadingLineWipesTheEarlierName) {
  status_.ReadingLine("A-RATHER-LONG-NAME.ZIP");
  status_.ReadingLine("FOO.ZIP");
  EXPECT_EQ(Cells(s_, 17, 26, 12), "   READING: ");
  // The first name has 22 characters, columns 38 to 59. The wipe of 15 blanks reaches column 52,
  // so its last seven characters remain from column 53 on.
  EXPECT_EQ(Cells(s_, 17, 38, 23), "FOO.ZIP        AME.ZIP ");
  EXPECT_EQ(Foreground(s_, 17, 38, 44), kRed);
  EXPECT_EQ(Foreground(s_, 17, 45, 52), kDarkGrey);
  ExpectCursor(s_, 18, 1);
}

TEST_F(StatusScreenTest, GroupedNumbersFillColumns37To46) {
  struct Case {
    float downloads;
    double remaining;
    const char* downloads_text;
    const char* remaining_text;
  } cases[] = {
      {1, -24, "         1", "       -24"},
      {1234567, 0, " 1,234,567", "         0"},
  };
  // Nothing is cleared between the cases, so the ten-character number must cover the one before it
  // completely, padding included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.downloads_text);
    status_.DownloadsLine(c.downloads);
    EXPECT_EQ(Cells(s_, 19, 26, 21), std::string(" DOWNLOADS:") + c.downloads_text);
    EXPECT_EQ(Foreground(s_, 19, 37, 46), kBrown);
    ExpectCursor(s_, 20, 1);
    status_.ByteCounters(1000, c.remaining);
    EXPECT_EQ(Cells(s_, 21, 14, 33), "TOTAL BYTES TO PROCESS:     1,000");
    EXPECT_EQ(Cells(s_, 22, 14, 33), std::string("             REMAINING:") + c.remaining_text);
    EXPECT_EQ(Foreground(s_, 22, 14, 36), kDarkGrey);
    EXPECT_EQ(Foreground(s_, 22, 37, 46), kBlue);
    ExpectCursor(s_, 23, 1);
  }
}

TEST_F(StatusScreenTest, GroupedNumberTooWideRunsOnToTheRight) {
  status_.DownloadsLine(100000000);
  // With its separators this number takes 11 characters, one more than the field. It is written
  // whole behind a percent sign, 12 cells from column 37 to 48, and the cell after it is still
  // blank.
  EXPECT_EQ(Cells(s_, 19, 37, 13), "%100,000,000 ");
}

TEST_F(StatusScreenTest, EntryHeaderClearsTheWorkAreaAndLabelsIt) {
  status_.NameExcluded("MAIL.QWK");
  status_.EntryHeader(12, 3, "C:\\BBS\\DIR1", "FOO.ZIP");
  EXPECT_EQ(Cells(s_, 12, 60, 17), std::string(17, ' '));
  // The label ends in column 36. The print form puts a blank in the sign's place at column 37 and
  // another after the digits, and both carry the number's colour.
  EXPECT_EQ(Cells(s_, 21, 25, 16), "TOTAL FILES: 12 ");
  EXPECT_EQ(Foreground(s_, 21, 37, 40), kWhite);
  EXPECT_EQ(Cells(s_, 23, 21, 19), "DIR'S PROCESSED: 3 ");
  EXPECT_EQ(Foreground(s_, 23, 37, 39), kBlack);
  EXPECT_EQ(Cells(s_, 13, 26, 23), "PROCESSING: C:\\BBS\\DIR1");
  EXPECT_EQ(Foreground(s_, 13, 38, 48), kBlack);
  EXPECT_EQ(Cells(s_, 15, 26, 19), " FILE NAME: FOO.ZIP");
  EXPECT_EQ(Foreground(s_, 15, 38, 44), kRed);
  EXPECT_EQ(Cells(s_, 17, 26, 12), " COMPARING: ");
  EXPECT_EQ(Cells(s_, 19, 26, 12), "   MATCHED: ");
  // The blanks right of the label are dark grey too, because the window is cleared in the work
  // area colours before anything is drawn.
  EXPECT_EQ(Foreground(s_, 19, 26, 80), kDarkGrey);
  ExpectCursor(s_, 20, 1);
}

// " OF " starts at column 53 plus the length of m's text, which includes the sign's blank: " 57"
// has three characters, giving column 56. The text of n, its blanks removed, starts at column 54,
// so a gap appears when n has fewer digits than that leaves room for, and the two do not collide
// while n has no more digits than m.
TEST_F(StatusScreenTest, RecordProgressPlacesOfByTheLengthOfM) {
  struct Case {
    float n, m;
    int of_column;
    const char* from_52;
  } cases[] = {
      {7, 57, 56, "( 7  OF  57)"},
      {3, 9, 55, "( 3 OF  9)"},
      {3, 10, 56, "( 3  OF  10)"},
      {123, 1234, 58, "( 123  OF  1234)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from_52);
    // A fresh header clears the work area, so a longer progress text from the case before cannot
    // leave characters behind.
    status_.EntryHeader(1, 1, "DIR1", "FOO.ZIP");
    // This 12-character name fills columns 38 to 49, exactly what the next event must wipe before
    // it writes the shorter one.
    status_.RecordCompared("LONGERNAME.Z", 0, c.m);
    status_.RecordCompared("FOO.ZIP", c.n, c.m);
    std::string expected = c.from_52;
    EXPECT_EQ(Cells(s_, 17, 38, 14), "FOO.ZIP     " + std::string("  "));
    EXPECT_EQ(Foreground(s_, 17, 38, 44), kBrown);
    EXPECT_EQ(Cells(s_, 17, 52, static_cast<int>(expected.size())), expected);
    EXPECT_EQ(Cells(s_, 17, c.of_column, 4), " OF ");
    EXPECT_EQ(Foreground(s_, 17, 52, 53), kDarkGrey);
    EXPECT_EQ(Foreground(s_, 17, 54, 54), kBlack);
    EXPECT_EQ(Foreground(s_, 17, c.of_column, c.of_column + 3), kDarkGrey);
    EXPECT_EQ(Foreground(s_, 17, c.of_column + 4, 50 + static_cast<int>(expected.size())), kBlack);
    // The expected text starts in column 52, so its last character stands at 51 plus its length:
    // 12 characters end in column 63.
    int close = 51 + static_cast<int>(expected.size());
    EXPECT_EQ(s_.Byte(17, close), ')');
    EXPECT_EQ(Foreground(s_, 17, close, close), kDarkGrey);
    ExpectCursor(s_, 18, 1);
  }
}

TEST_F(StatusScreenTest, RecordProgressExampleColumns) {
  status_.EntryHeader(1, 1, "DIR1", "FOO.ZIP");
  status_.RecordCompared("FOO.ZIP", 7, 57);
  EXPECT_EQ(Cells(s_, 17, 52, 2), "( ");
  EXPECT_EQ(s_.Byte(17, 54), '7');
  EXPECT_EQ(Cells(s_, 17, 56, 4), " OF ");
  EXPECT_EQ(Cells(s_, 17, 60, 3), " 57");
  EXPECT_EQ(s_.Byte(17, 63), ')');
}

TEST_F(StatusScreenTest, MatchedCountInPrintForm) {
  status_.EntryHeader(1, 1, "DIR1", "FOO.ZIP");
  status_.MatchedCount(42);
  // The number starts in column 37, on the label's own last blank, so the digits follow the label
  // after a single space.
  EXPECT_EQ(Cells(s_, 19, 26, 16), "   MATCHED: 42  ");
  EXPECT_EQ(Foreground(s_, 19, 37, 40), kMagenta);
  ExpectCursor(s_, 20, 1);
}

// The expected columns equal (80 - length) / 2 with halves going to the even number: 17 characters
// give 31.5 and column 32, 23 characters give 28.5 and column 28.
TEST_F(StatusScreenTest, CentredMessagesStandOnRow16) {
  struct Case {
    void (StatusScreen::*event)();
    const char* text;
    int colour;
    int column;
  } cases[] = {
      {&StatusScreen::ListingCopying, "COPING DIRECTORY", kBlue, 32},
      {&StatusScreen::ListingChanging, "CHANGING DIRECTORY", kBlack, 31},
      {&StatusScreen::BulletinWriting, "CREATING BULLETIN", kRed, 32},
      {&StatusScreen::RunUndoing, "UNDOING THIS RUN", kRed, 32},
      {&StatusScreen::RunTakenBack, "THIS RUN WAS TAKEN BACK", kRed, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The header leaves row 16 empty, so each message is checked without remains of the one
    // before.
    status_.EntryHeader(1, 1, "DIR1", "FOO.ZIP");
    (status_.*c.event)();
    std::string text = c.text;
    int size = static_cast<int>(text.size());
    EXPECT_EQ(Cells(s_, 16, c.column, size), text);
    EXPECT_EQ(s_.Byte(16, c.column - 1), ' ');
    EXPECT_EQ(Foreground(s_, 16, c.column, c.column + size - 1), c.colour);
    ExpectCursor(s_, 17, 1);
  }
}

TEST_F(StatusScreenTest, CopyingClearsTheWorkAreaAndTheBulletinBlanksItsRow) {
  status_.EntryHeader(1, 1, "DIR1", "FOO.ZIP");
  status_.ListingCopying();
  for (int row : {13, 15, 17, 19, 21, 23}) EXPECT_EQ(s_.RowText(row), std::string(80, ' '));
  status_.LogScanHeader(std::string(60, 'x'));  // row 15 and on into 16
  status_.BulletinWriting();
  // The 60 characters did not fit behind the label and filled row 16 from column 1. The
  // 17-character message alone would leave most of them, so the row must be blanked first.
  EXPECT_EQ(s_.RowText(16), std::string(31, ' ') + "CREATING BULLETIN" + std::string(32, ' '));
}

TEST_F(StatusScreenTest, TheUndosEndTakesItsRowWhole) {
  status_.ListingCopying();
  status_.RunUndoing();
  status_.RunTakenBack();
  EXPECT_EQ(s_.RowText(16),
            std::string(27, ' ') + "THIS RUN WAS TAKEN BACK" + std::string(30, ' '));
}

TEST_F(StatusScreenTest, ChangingOverCopingLeavesNoTrace) {
  status_.ListingCopying();
  status_.ListingChanging();
  // The copying message covers columns 32 to 47 and this one 31 to 48. It hides the old text only
  // because it is wider on both sides; this event does not blank the row.
  EXPECT_EQ(Cells(s_, 16, 31, 18), "CHANGING DIRECTORY");
  EXPECT_EQ(Foreground(s_, 16, 31, 48), kBlack);
}

TEST_F(StatusScreenTest, EndScreenLeavesTheCursorAtRow20) {
  status_.EntryHeader(3, 1, "DIR1", "FOO.ZIP");
  status_.ListingCopying();
  status_.EndScreen();
  for (int row = 12; row <= 25; ++row) EXPECT_EQ(s_.RowText(row), std::string(80, ' '));
  EXPECT_EQ(s_.RowText(11), std::string(80, static_cast<char>(kFullBlock)));
  // The empty item draws nothing but still puts the cursor on row 16; one line end and three more
  // bring it to row 20.
  ExpectCursor(s_, 20, 1);  // for the command prompt
}

TEST_F(StatusScreenTest, LongTextsScrollOnlyTheWorkArea) {
  // 1000 characters are 12 full rows and 40 more. From row 16 that is three rows too many, and the
  // closing line end scrolls once more, so the last full row ends on 23 and the partial one on 24.
  status_.LogScanHeader(std::string(1000, 'x'));  // from (16, 1) on, past row 25
  EXPECT_EQ(s_.RowText(11), std::string(80, static_cast<char>(kFullBlock)));
  EXPECT_EQ(s_.RowText(23), std::string(80, 'x'));
  EXPECT_EQ(s_.RowText(24), std::string(40, 'x') + std::string(40, ' '));
  EXPECT_EQ(s_.RowText(25), std::string(80, ' '));
  ExpectCursor(s_, 25, 1);
}

TEST_F(StatusScreenTest, ConsoleTextAndBreakAtTheCursor) {
  status_.EndScreen();
  status_.ConsoleText("1 file(s) copied\r\n");
  status_.ConsoleText("*Break*");
  EXPECT_EQ(Cells(s_, 20, 1, 16), "1 file(s) copied");
  EXPECT_EQ(Cells(s_, 21, 1, 7), "*Break*");
  ExpectCursor(s_, 21, 8);
}

TEST(StatusScreenCleared, BlanksAll25RowsInTheInitialColours) {
  StatusScreen status;
  Screen& s = status.screen();
  s.SetBackground(4);
  // Row 25 lies outside the initial window of rows 1 to 24, so clearing the window alone would
  // leave this byte standing.
  s.Position(25, 1);
  s.WriteByte('z');
  status.ScreenCleared();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(s.RowText(row), std::string(80, ' '));
    EXPECT_EQ(s.Attribute(row, 1), 0x07);
  }
  ExpectCursor(s, 1, 1);
}

}  // namespace
}  // namespace dlcount
