// The whole run, fast against plain: on generated boards the run with the
// indexed matcher and the scratch file proven once must leave every file
// byte, the final screen and the outcome exactly as the plain algorithm
// does, and a stop at any step boundary must leave what a stop of the plain
// run leaves.
#include "app/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "display/status_screen.h"
#include "platform/base/clock.h"
#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "platform/base/stop.h"
#include "testing/board_files.h"
#include "testing/board_gen.h"
#include "testing/plain_entry_match.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

namespace fs = std::filesystem;

using Files = dlcount::bench::BoardFiles;

// How a run ended, everything it left on disk and the screen it left.
struct Outcome {
  std::string ending;  // "completed", "stopped" or the failure's line
  Files files;
  CellFrame frame;
  int foreground = 0;
  int background = 0;
  int window_top = 0;
  int window_bottom = 0;
  long boundaries = 0;  // step boundaries passed
};

// Writes `files` into the new directory `dir` and runs there, from its
// configuration DLCOUNT.CFG; `stop_at` > 0 stops the run at that boundary.
Outcome RunBoard(const fs::path& dir, const Files& files, bool plain, long stop_at = 0) {
  fs::create_directories(dir);
  dlcount::bench::WriteBoardFiles(dir, files);
  fs::path saved = fs::current_path();
  fs::current_path(dir);
  Outcome outcome;
  StatusScreen screen;
  long before = BoundariesPassed();
  if (stop_at > 0) StopAtBoundary(stop_at);
  try {
    NoCommandWatch commands;
    RunReport report;
    RunDriver({"DLCOUNT.CFG", "DLCOUNT.CFG"}, screen, commands,
              plain ? PlainMatching() : IndexedMatching(), report);
    outcome.ending = "completed";
  } catch (const Failure& failure) {
    outcome.ending = failure.what();
  } catch (const StopRequested&) {
    outcome.ending = "stopped";
  }
  outcome.boundaries = BoundariesPassed() - before;
  if (stop_at > 0 && outcome.ending != "stopped") StopAtBoundary(1L << 30);  // disarm
  fs::current_path(saved);
  outcome.files = dlcount::bench::ReadBoardFiles(dir);
  const Screen& model = screen.screen();
  outcome.frame = model.frame();
  outcome.foreground = model.foreground();
  outcome.background = model.background();
  outcome.window_top = model.window_top();
  outcome.window_bottom = model.window_bottom();
  return outcome;
}

std::string Describe(const Files& files) {
  std::string text;
  for (const auto& [name, bytes] : files)
    text += " " + name + "(" + std::to_string(bytes.size()) + ")";
  return text;
}

// The screen as one text: cells, cursor and colour state.
std::string ScreenImage(const Outcome& outcome) {
  std::string image(outcome.frame.cells.begin(), outcome.frame.cells.end());
  for (int value : {outcome.frame.cursor_row, outcome.frame.cursor_column, outcome.foreground,
                    outcome.background, outcome.window_top, outcome.window_bottom}) {
    image += " " + std::to_string(value);
  }
  return image;
}

void ExpectSameOutcome(const Outcome& fast, const Outcome& plain, const std::string& label) {
  EXPECT_EQ(fast.ending, plain.ending) << label;
  ASSERT_EQ(Describe(fast.files), Describe(plain.files)) << label;
  for (const auto& [name, bytes] : plain.files) {
    EXPECT_TRUE(fast.files.at(name) == bytes) << label << ": " << name << " differs";
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string fast_row, plain_row;
    for (int column = 1; column <= kScreenColumns; ++column) {
      fast_row += static_cast<char>(fast.frame.Byte(row, column));
      plain_row += static_cast<char>(plain.frame.Byte(row, column));
    }
    EXPECT_EQ(fast_row, plain_row) << label << ": screen row " << row;
  }
  EXPECT_TRUE(fast.frame == plain.frame) << label << ": cells, attributes or cursor differ";
  EXPECT_EQ(fast.foreground, plain.foreground) << label;
  EXPECT_EQ(fast.background, plain.background) << label;
  EXPECT_EQ(fast.window_top, plain.window_top) << label;
  EXPECT_EQ(fast.window_bottom, plain.window_bottom) << label;
}

class DriverTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    FixClock(ClockDate{1995, 3, 14}, ClockTime{23, 59, 58, 70});
  }
  void TearDown() override {
    UnfixClock();
    TempDirTest::TearDown();
  }

  // Both runs of one board, each in a directory of its own.
  void ExpectFastAsLiteral(const Files& files, const std::string& label) {
    ++boards_;
    std::string base = "board" + std::to_string(boards_);
    Outcome fast = RunBoard(base + "-fast", files, false);
    Outcome plain = RunBoard(base + "-plain", files, true);
    ExpectSameOutcome(fast, plain, label);
  }

  int boards_ = 0;
};

Files GeneratedBoard(const char* size_name, uint64_t seed) {
  Files files;
  bench::GenerateBoard(
      *bench::FindBoardSize(size_name), seed,
      [&](const std::string& name, const std::string& bytes) { files[name] = bytes; });
  return files;
}

TEST_F(DriverTest, GeneratedBoardSmall) {
  for (uint64_t seed : {1, 2}) {
    Files board = GeneratedBoard("S", seed);
    ExpectFastAsLiteral(board, "S seed " + std::to_string(seed));
  }
}

TEST_F(DriverTest, GeneratedBoardMedium) {
  ExpectFastAsLiteral(GeneratedBoard("M", 1), "M seed 1");
}

// Small boards made to hit the corners: names from a few letters so that
// one name is often inside another, empty names, names of 12 characters and
// more, "%" lines, blank and short lines, download lines before the first
// entry, after a "%" line, twice in a row, with odd indentation, without a
// number or with a big one, lone LF bytes, a Ctrl-Z, a missing last line end;
// now and then a board that makes the run fail.
class TrickyBoard {
 public:
  explicit TrickyBoard(uint64_t seed) : random_(seed) {}

  Files Make() {
    Files files;
    int listings = 1 + static_cast<int>(random_.Below(3));
    std::vector<std::string> config = {Pick({"0", "1", "2", "1.5", "3"}), "DL.LOG",
                                       random_.OneIn(4) ? "" : "BULL.BBS", "DL.ARC"};
    for (int i = 0; i < listings; ++i) {
      std::string name = "LISTS\\DIR" + std::to_string(i + 1);
      config.push_back(random_.OneIn(30) ? "LISTS\\MISSING" : name);
      files["LISTS/DIR" + std::to_string(i + 1)] = Listing();
    }
    if (random_.OneIn(20)) config.push_back("");  // an empty item ends the table
    files["DLCOUNT.CFG"] = Lines(config);
    files["DL.LOG"] = Log();
    if (!random_.OneIn(3)) files["DL.ARC"] = "old archive\r\n";
    if (random_.OneIn(8)) files["NAMES.DAT"] = std::string(12 * 30, 'S');  // left by a stopped run
    return files;
  }

 private:
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + random_.Below(static_cast<uint32_t>(choices.size())));
  }

  // A name of 0 to 15 characters, short ones often, from the letters of a
  // few file names (one name is then often inside another) or from more.
  std::string Name() {
    static constexpr std::string_view kFew = "AB.ZIPO";
    static constexpr std::string_view kMore = "ABCDEFGHIJKLMNOPZ.0123";
    if (random_.OneIn(6))
      return Pick({"A.ZIP", "B.ZIP", "AB.ZIP", "ZIP", "A", "", "LONGFILENAME.ZIP", "A.ZIPPED.ZIP",
                   "O.ZIP"});
    std::string_view letters = random_.OneIn(3) ? kMore : kFew;
    std::string name(random_.OneIn(3) ? random_.Below(4) : random_.Below(16), ' ');
    for (char& c : name) c = letters[random_.Below(static_cast<uint32_t>(letters.size()))];
    return name;
  }

  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }

  std::string DownloadLine() {
    std::string indent(Pick({"31", "0", "5", "40"}) == "31" ? 31 : random_.Below(45), ' ');
    std::string count = Pick({"0", "5", "12", "123", "9999", "12345", "999999", "x", "", "-3",
                              "1.5", "&H1F", "4 2", "7E3"});
    if (random_.OneIn(40)) count = "1E999";  // out of range: the run fails in mid-listing
    std::string line = indent + "| @X0ADownloaded @X0F " + count + "   @X0ATime(s)@X0F";
    if (random_.OneIn(10)) line = indent + "| @X0ADownload";  // too short for a count
    return line;
  }

  std::string Listing() {
    std::vector<std::string> lines;
    int count = static_cast<int>(random_.Below(14));
    for (int i = 0; i < count; ++i) {
      switch (random_.Below(12)) {
        case 0:
          lines.push_back("");
          break;
        case 1:
          lines.push_back("% " + Name());
          break;
        case 2:
          lines.push_back(DownloadLine());
          break;
        case 3:
          lines.push_back(std::string(13 + random_.Below(20), ' ') + "more text");
          break;
        case 4:
          lines.push_back(Name().substr(0, 3));
          break;
        case 5:
          lines.push_back("  " + Name() + "\n odd");
          break;
        default: {
          std::string entry = Name();
          if (entry.size() < 13 && !random_.OneIn(4)) entry.resize(13, ' ');
          lines.push_back(entry + "  1024  03-14-95  A file");
          if (random_.OneIn(2)) lines.push_back(DownloadLine());
        }
      }
    }
    std::string text = Lines(lines);
    if (!text.empty() && random_.OneIn(6)) text.resize(text.size() - 2);  // no last line end
    if (random_.OneIn(10))
      text +=
          "\x1a"
          "after the end\r\n";
    return text;
  }

  std::string Log() {
    std::string text;
    int records = static_cast<int>(random_.Below(20));
    for (int i = 0; i < records; ++i) {
      std::string marker = random_.OneIn(6) ? "(U)" : "(D)";
      std::string name = Name();
      switch (random_.Below(10)) {
        case 0:
          name = Pick({"MAIL.QWK", "SHEET.WKS", "LOGCAP", "chat.cap"});
          break;
        case 1:
          name = "\"  " + name + "\"";
          break;  // quoted, leading blanks kept
        case 2:
          name = "a.zip";
          break;
        default:
          break;
      }
      text += marker + ",1,2,USER," + name + ",6,7,OK\r\n";
    }
    if (random_.OneIn(25)) text += "\r\n";  // an empty line at the end fails the scan
    return text;
  }

  bench::Random random_;
};

TEST_F(DriverTest, TrickyBoards) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    ExpectFastAsLiteral(TrickyBoard(seed).Make(), "tricky board " + std::to_string(seed));
    if (HasFailure()) return;
  }
}

// Every stop of the fast run leaves what some stop of the plain run leaves,
// in the same order; and every state a plain stop leaves, the fast run
// leaves too, except a scratch number file "number.tmp" of a later capture
// (the fast run proves the file once and then computes the value).
TEST_F(DriverTest, StopsLeaveWhatPlainStopsLeave) {
  for (uint64_t seed : {3, 7, 11, 12, 19, 23, 42, 57}) {
    Files board = TrickyBoard(seed).Make();
    const std::string label = "tricky board " + std::to_string(seed);
    Outcome fast_full = RunBoard("full-fast-" + std::to_string(seed), board, false);
    Outcome plain_full = RunBoard("full-plain-" + std::to_string(seed), board, true);
    ExpectSameOutcome(fast_full, plain_full, label);
    // The files a stop leaves, in the order the plain run reaches them, each
    // with the screens that the stops leaving them show.
    std::vector<std::pair<Files, std::set<std::string>>> plain_states;
    for (long k = 1; k <= plain_full.boundaries + 1; ++k) {
      Outcome stopped = RunBoard("stop", board, true, k);
      fs::remove_all("stop");
      if (plain_states.empty() || plain_states.back().first != stopped.files) {
        plain_states.emplace_back(stopped.files, std::set<std::string>());
      }
      plain_states.back().second.insert(ScreenImage(stopped));
    }
    std::set<Files> fast_states;
    size_t at = 0;  // plain state reached so far
    for (long k = 1; k <= fast_full.boundaries + 1; ++k) {
      Outcome stopped = RunBoard("stop", board, false, k);
      fs::remove_all("stop");
      // A state can come back (a listing's working copy after a capture
      // of an old count), so the search goes on past equal files.
      const std::string screen = ScreenImage(stopped);
      size_t found = at;
      while (found < plain_states.size() && (plain_states[found].first != stopped.files ||
                                             plain_states[found].second.count(screen) == 0)) {
        ++found;
      }
      ASSERT_LT(found, plain_states.size())
          << label << ": the fast run stopped at boundary " << k
          << " leaves files and a screen that no later plain stop leaves:"
          << Describe(stopped.files);
      at = found;
      fast_states.insert(stopped.files);
    }
    for (const auto& [state, screens] : plain_states) {
      if (fast_states.count(state) == 0) {
        EXPECT_EQ(state.count("number.tmp"), 1u)
            << label << ": no fast stop leaves" << Describe(state);
      }
    }
  }
}

// The listings are put on the disk once, before the log is archived, and
// also when the run stops or fails after the scan; not before the scan.
TEST_F(DriverTest, TheRunsFilesAreWrittenOutOnceAndOnAnEarlyEnd) {
  Files board = GeneratedBoard("S", 1);
  long before = FileOpCount(FileOp::kFlush);
  Outcome completed = RunBoard("completed", board, false);
  ASSERT_EQ(completed.ending, "completed");
  // The journal's plan and its directory, the listings' and the bulletin's
  // file system, the archive's fsync and the commit.
  EXPECT_EQ(FileOpCount(FileOp::kFlush) - before, 5);
  for (long stop_at : {2L, completed.boundaries / 2}) {
    before = FileOpCount(FileOp::kFlush);
    Outcome stopped = RunBoard("stopped" + std::to_string(stop_at), board, false, stop_at);
    ASSERT_EQ(stopped.ending, "stopped");
    // Before the plan nothing is written; later, what was taken back is.
    if (stop_at == 2) {
      EXPECT_EQ(FileOpCount(FileOp::kFlush) - before, 0);
    } else {
      EXPECT_GT(FileOpCount(FileOp::kFlush) - before, 0);
    }
  }
}

}  // namespace
}  // namespace dlcount
