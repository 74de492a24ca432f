/*
 * Checks the bulletin byte for byte, first by writing head and tail into a string with a given
 * time, date and counts, then by running WriteBulletin in a temporary directory. The helpers build
 * the text, cut it into lines, strip its colour codes and spell out runs of one character. The
 * second group calls the fixture's own WriteBulletin, which supplies the replace service, and the
 * tests that compare the file's bytes fix the clock first because the real function reads it.
 */
#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "testing/recording_screen.h"
#include "testing/test_dir.h"
#include "textio/number_forms.h"

namespace dlcount {
namespace {

std::string Bulletin(const ClockTime& time, const ClockDate& date, float files, float downloads) {
  std::string out;
  TextSink sink(&out);
  WriteBulletinHead(sink);
  WriteBulletinTail(sink, TimeText(time), DateText(date), files, downloads);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The search goes on behind both bytes of each line end: "a\r\nb\r\n" gives "a" and "b" and
  // leaves start at 6, the size of the text. Text without a closing line end is not returned as a
  // line; the check below reports it.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "bytes behind the last line end";
  return lines;
}

// The line as the board shows it: without its four-character colour codes.
std::string Visible(const std::string& line) {
  std::string shown;
  for (size_t i = 0; i < line.size(); ++i) {
    // The step of 3 and the loop's own increment pass the four characters of a code. "@CLS@" does
    // not start with "@X" and stays as it is, as does a code cut short by the end of the line.
    if (line.compare(i, 2, "@X") == 0 && i + 4 <= line.size()) {
      i += 3;
    } else {
      shown += line[i];
    }
  }
  return shown;
}

std::string Rep(char c, int n) { return std::string(n, c); }

TEST(BulletinTest, WholeBulletinForAFixedClock) {
  const std::string h75 = Rep('\xC4', 75);
  const std::string b75 = Rep(' ', 75);
  const std::string frame_a = "@X78 \xB3" + b75 + "@X7F\xB3 @X0F\r\n";
  const std::string frame_b = "@X78@X78 \xB3" + b75 + "@X7F\xB3 @X01\r\n";
  // The blanks follow from the tab columns, which count colour codes. The left edge takes 6
  // characters, so 19 blanks lead to column 26. The files label is 32 long with its codes and ends
  // before column 58, so 7 blanks lead to 65; " 3 " ends before 68, and 22 more lead to 90.
  const std::string expected =
      "@CLS@\r\n"
      "@X78 \xDA@X7F" +
      h75 + "@X7F\xBF @X01\r\n" + frame_a + "@X78 \xB3" + Rep(' ', 5) + "@X79" + Rep(' ', 11) +
      "MERIDOX DOWNLOAD COUNTER & DIR UPDATER 2.3a" + Rep(' ', 15) + "@X71 @X7F\xB3 @X01\r\n" +
      frame_b +
      "@X78 @X78\xB3 @X71"
      "  EVERY FILE IN THE LISTINGS SHOWS HOW MANY TIMES IT HAS BEEN DOWNLOADED  "
      "@X7F\xB3 @X01\r\n" +
      frame_b + "@X78 @X78\xC3" + h75 + "@X7F\xB4 @X0F\r\n" + frame_a + "@X78 \xB3" + Rep(' ', 19) +
      "@X79LAST RUN AT: @X7823:15:07 @X79ON:@X78 07-04-1994" + Rep(' ', 20) + "@X7F\xB3 @X0F\r\n" +
      frame_a + frame_a + "@X78 \xB3" + Rep(' ', 19) + "@X7FFILES ANALYSED THIS RUN:@X74" +
      Rep(' ', 7) + " 3 " + Rep(' ', 22) + "@X7F\xB3 @X0F\r\n" + frame_a + frame_a + "@X78 \xB3" +
      Rep(' ', 19) + "@X7FDOWNLOADS PROCESSED THIS RUN:@X74" + Rep(' ', 2) + " 57 " + Rep(' ', 21) +
      "@X7F\xB3 @X0F\r\n" + frame_a + "@X78 @X78\xC0" + h75 + "@X7F\xD9 @X0F\r\n";
  std::string written = Bulletin({23, 15, 7, 0}, {1994, 7, 4}, 3, 57);
  EXPECT_EQ(written, expected);
  // Line by line too, so that a difference points at its line.
  std::vector<std::string> got = Lines(written);
  std::vector<std::string> want = Lines(expected);
  // Stops the test here on a wrong count; the loop below may then index both lists.
  ASSERT_EQ(got.size(), 18u);
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  }
}

// The blanks behind a number shrink as it grows, so that the right edge stays put: " 1.677722E+07
// " is 14 characters from column 65, which leaves 11 up to column 90. The value 16777216 has eight
// digits and shows the switch to the exponent form.
TEST(BulletinTest, StatisticLinesPlaceTheirNumbers) {
  struct Case {
    float files;
    float downloads;
    std::string files_tail;
    std::string downloads_tail;
  } cases[] = {
      {3, 57, Rep(' ', 7) + " 3 " + Rep(' ', 22), Rep(' ', 2) + " 57 " + Rep(' ', 21)},
      {0, 0, Rep(' ', 7) + " 0 " + Rep(' ', 22), Rep(' ', 2) + " 0 " + Rep(' ', 22)},
      {16777216, 1234567, Rep(' ', 7) + " 1.677722E+07 " + Rep(' ', 11),
       Rep(' ', 2) + " 1234567 " + Rep(' ', 16)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Lines(Bulletin({}, {}, c.files, c.downloads));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[12], "@X78 \xB3" + Rep(' ', 19) + "@X7FFILES ANALYSED THIS RUN:@X74" +
                             c.files_tail + "@X7F\xB3 @X0F");
    EXPECT_EQ(lines[15], "@X78 \xB3" + Rep(' ', 19) + "@X7FDOWNLOADS PROCESSED THIS RUN:@X74" +
                             c.downloads_tail + "@X7F\xB3 @X0F");
  }
}

TEST(BulletinTest, EveryBoxLineIs79ColumnsWithItsFrameIn2And78) {
  const std::string left = "\xDA\xB3\xC3\xC0";
  const std::string right = "\xBF\xB3\xB4\xD9";
  // The values cover one digit up to the exponent form, and a negative number, whose sign takes
  // the place of the leading blank and so does not shift the digits.
  for (float value : {0.0f, 3.0f, 57.0f, 9999999.0f, 16777216.0f, -24.0f}) {
    std::vector<std::string> lines = Lines(Bulletin({9, 5, 3, 0}, {2001, 12, 24}, value, value));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "@CLS@");
    // Starts at 1 because the first line holds only the clear-screen code and is no part of the
    // box.
    for (size_t i = 1; i < lines.size(); ++i) {
      std::string shown = Visible(lines[i]);
      ASSERT_EQ(shown.size(), 79u) << "line " << i + 1 << " for " << value;
      EXPECT_NE(left.find(shown[1]), std::string::npos) << "line " << i + 1;
      EXPECT_NE(right.find(shown[77]), std::string::npos) << "line " << i + 1;
      EXPECT_EQ(shown[0], ' ');
      EXPECT_EQ(shown[78], ' ');
    }
    // The labels start in column 22 and the numbers' sign in column 53.
    EXPECT_EQ(Visible(lines[12]).substr(21, 5), "FILES");
    EXPECT_EQ(Visible(lines[15]).substr(21, 9), "DOWNLOADS");
    // The number is written from column 65, and three codes of four characters stand before it, so
    // it shows from column 53, which is index 52.
    EXPECT_EQ(Visible(lines[12]).substr(52, 1), value < 0 ? "-" : " ");
  }
}

// 59.50 seconds round up to 60 and carry through minutes and hours to 24:00:00. The date text is
// made from the date alone, so it does not move on to the next day.
TEST(BulletinTest, TheHundredthsRoundUpToMidnightOnTheSameDate) {
  std::vector<std::string> lines = Lines(Bulletin({23, 59, 59, 50}, {1994, 7, 4}, 1, 1));
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[9], "@X78 \xB3" + Rep(' ', 19) +
                          "@X79LAST RUN AT: @X7824:00:00 @X79ON:@X78 07-04-1994" + Rep(' ', 20) +
                          "@X7F\xB3 @X0F");
}

// The static member hides the namespace's function of the same name, so the tests' four-argument
// calls land here. The call inside must therefore be qualified with dlcount::, or it would find
// the member again.
class WriteBulletinTest : public TempDirTest {
 protected:
  // Without a journal: nothing is kept for an undo.
  static void WriteBulletin(const std::string& path, float files, float downloads,
                            ScreenEvents& screen) {
    NoCommandWatch console;
    ReplaceService board(nullptr, screen, console);
    dlcount::WriteBulletin(path, files, downloads, screen, board);
  }

  void TearDown() override {
    // The fixed clock is not part of the fixture object, so it has to be released here or it would
    // stay fixed for the tests that follow.
    UnfixClock();
    TempDirTest::TearDown();
  }
};

TEST_F(WriteBulletinTest, EmptiesTheFileAndWritesTheBulletin) {
  // The old content is longer than a whole bulletin, so any of it left behind would show in the
  // comparison.
  WriteFile("BULLETIN.TXT", std::string(5000, 'x'));
  // 49 hundredths is the last value that still rounds down, so the text is 23:15:07, the same as
  // for the 0 hundredths expected below.
  FixClock({1994, 7, 4}, {23, 15, 7, 49});
  RecordingScreen screen;
  WriteBulletin("bulletin.txt", 3, 57, screen);  // any case reaches the file
  EXPECT_EQ(ReadFile("BULLETIN.TXT"), Bulletin({23, 15, 7, 0}, {1994, 7, 4}, 3, 57));
  EXPECT_EQ(screen.events, (std::vector<std::string>{"BulletinWriting()"}));
  // One name in the directory means that the new file took the old one's place and that the
  // lower-case path made no second file.
  EXPECT_EQ(List(), (std::vector<std::string>{"BULLETIN.TXT"}));
}

TEST_F(WriteBulletinTest, NoFileAnalysed) {
  FixClock({1994, 7, 4}, {8, 0, 0, 0});
  ScreenEvents screen;
  WriteBulletin("BULL.TXT", 0, 0, screen);
  EXPECT_EQ(ReadFile("BULL.TXT"), Bulletin({8, 0, 0, 0}, {1994, 7, 4}, 0, 0));
}

// Both calls fail before BulletinWriting is raised, which comes only once the new file is open.
TEST_F(WriteBulletinTest, AFileThatCannotBeCreatedShowsNothing) {
  RecordingScreen screen;
  EXPECT_THROW(WriteBulletin("NODIR/BULL.TXT", 4, 57, screen), Failure);
  EXPECT_THROW(WriteBulletin("BULLETIN.TEXT", 4, 57, screen), Failure);  // not a short name
  EXPECT_TRUE(screen.events.empty());
}

TEST_F(WriteBulletinTest, AFailedWriteThrows) {
  // Makes a write fail as on a full disk. Whether the error comes up in a write or in the close,
  // it is thrown before the replace step.
  ArmFault(FileOp::kWrite, 1, ENOSPC);
  ScreenEvents screen;
  EXPECT_THROW(WriteBulletin("BULL.TXT", 4, 57, screen), Failure);
}

}  // namespace
}  // namespace dlcount
