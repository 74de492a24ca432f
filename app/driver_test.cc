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
#include "testing/plain_entry_match.h"
#include "testing/recording_screen.h"
#include "testing/test_boards.h"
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
  long boundaries = 0;   // step boundaries passed
  int passed_ahead = 0;  // listings whose pass the worker did
};

// Writes `files` into the new directory `dir` and runs there, from its
// configuration DLCOUNT.CFG, on `screen`; `stop_at` > 0 stops the run at
// that boundary. Fills in all but the screen.
Outcome RunOn(const fs::path& dir, const Files& files, const MatchingAlgorithm& algorithm,
              ScreenEvents& screen, long stop_at = 0) {
  fs::create_directories(dir);
  dlcount::bench::WriteBoardFiles(dir, files);
  fs::path saved = fs::current_path();
  fs::current_path(dir);
  Outcome outcome;
  long before = BoundariesPassed();
  if (stop_at > 0) StopAtBoundary(stop_at);
  RunReport report;
  try {
    NoCommandWatch commands;
    RunDriver({"DLCOUNT.CFG", "DLCOUNT.CFG"}, screen, commands, algorithm, report);
    outcome.ending = "completed";
  } catch (const Failure& failure) {
    outcome.ending = failure.what();
  } catch (const StopRequested&) {
    outcome.ending = "stopped";
  }
  outcome.boundaries = BoundariesPassed() - before;
  outcome.passed_ahead = report.listings_passed_ahead;
  if (stop_at > 0 && outcome.ending != "stopped") StopAtBoundary(1L << 30);  // disarm
  fs::current_path(saved);
  outcome.files = dlcount::bench::ReadBoardFiles(dir);
  return outcome;
}

Outcome RunBoard(const fs::path& dir, const Files& files, bool plain, long stop_at = 0) {
  StatusScreen screen;
  Outcome outcome = RunOn(dir, files, plain ? PlainMatching() : IndexedMatching(), screen, stop_at);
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

TEST_F(DriverTest, GeneratedBoardSmall) {
  for (uint64_t seed : {1, 2}) {
    Files board = bench::GeneratedBoard("S", seed);
    ExpectFastAsLiteral(board, "S seed " + std::to_string(seed));
  }
}

TEST_F(DriverTest, GeneratedBoardMedium) {
  ExpectFastAsLiteral(bench::GeneratedBoard("M", 1), "M seed 1");
}

TEST_F(DriverTest, TrickyBoards) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    ExpectFastAsLiteral(bench::TrickyBoard(seed).Make(), "tricky board " + std::to_string(seed));
    if (HasFailure()) return;
  }
}

// Every stop of the fast run leaves what some stop of the plain run leaves,
// in the same order; and every state a plain stop leaves, the fast run
// leaves too, except a scratch number file "number.tmp" of a later capture
// (the fast run proves the file once and then computes the value).
TEST_F(DriverTest, StopsLeaveWhatPlainStopsLeave) {
  int passed_ahead = 0;  // the fast runs' worker takes part too
  for (uint64_t seed : {3, 7, 11, 12, 19, 23, 42, 57}) {
    Files board = bench::TrickyBoard(seed).Make();
    const std::string label = "tricky board " + std::to_string(seed);
    Outcome fast_full = RunBoard("full-fast-" + std::to_string(seed), board, false);
    Outcome plain_full = RunBoard("full-plain-" + std::to_string(seed), board, true);
    ExpectSameOutcome(fast_full, plain_full, label);
    passed_ahead += fast_full.passed_ahead;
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
  EXPECT_GT(passed_ahead, 0);
}

// The listings are put on the disk once, before the log is archived, and
// also when the run stops or fails after the scan; not before the scan.
TEST_F(DriverTest, TheRunsFilesAreWrittenOutOnceAndOnAnEarlyEnd) {
  Files board = bench::GeneratedBoard("S", 1);
  long before = FileOpCount(FileOp::kFlush);
  Outcome completed = RunBoard("completed", board, false);
  ASSERT_EQ(completed.ending, "completed");
  // The journal's plan and its directory, the log's directory after its
  // move, the new bulletin's bytes, the listings', the bulletin's and the
  // journal's file system, the archive's fsync, the log's directory after
  // its removal and the commit.
  EXPECT_EQ(FileOpCount(FileOp::kFlush) - before, 8);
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

// The pass of the next listing done ahead on the worker, against the same
// pass made in its place: the same files, every screen event in the same
// order with the same values, the same boundaries and the same ending.
class PassAheadTest : public DriverTest {
 protected:
  struct Run {
    Outcome outcome;
    std::vector<std::string> events;
  };

  Run RunWith(const Files& files, bool ahead, long stop_at) {
    MatchingAlgorithm algorithm = IndexedMatching();
    algorithm.next_listing_ahead = ahead;
    RecordingScreen screen;
    const std::string dir = "run" + std::to_string(++runs_);
    Outcome outcome = RunOn(dir, files, algorithm, screen, stop_at);
    fs::remove_all(dir);
    return Run{std::move(outcome), std::move(screen.events)};
  }

  // Both runs of `files`, stopped at boundary `stop_at` when it is > 0.
  // Returns how many listings the worker passed.
  int ExpectSameAsInPlace(const Files& files, const std::string& label, long stop_at = 0) {
    const Run ahead = RunWith(files, true, stop_at);
    const Run in_place = RunWith(files, false, stop_at);
    EXPECT_EQ(in_place.outcome.passed_ahead, 0) << label;
    EXPECT_EQ(ahead.outcome.ending, in_place.outcome.ending) << label;
    EXPECT_EQ(ahead.outcome.boundaries, in_place.outcome.boundaries) << label;
    EXPECT_TRUE(ahead.outcome.files == in_place.outcome.files)
        << label << ": files differ:" << Describe(ahead.outcome.files) << " against"
        << Describe(in_place.outcome.files);
    EXPECT_EQ(ahead.events.size(), in_place.events.size()) << label;
    for (size_t i = 0; i < ahead.events.size() && i < in_place.events.size(); ++i) {
      if (ahead.events[i] != in_place.events[i]) {
        ADD_FAILURE() << label << ": event " << i << " is " << ahead.events[i] << ", in place "
                      << in_place.events[i];
        break;
      }
    }
    return ahead.outcome.passed_ahead;
  }

  int runs_ = 0;
};

TEST_F(PassAheadTest, GeneratedAndTrickyBoardsRunAsInPlace) {
  for (const auto& [size, seed] : {std::pair{"S", 1}, {"S", 2}, {"M", 1}}) {
    const std::string label = std::string(size) + " seed " + std::to_string(seed);
    EXPECT_GT(ExpectSameAsInPlace(bench::GeneratedBoard(size, seed), label), 0) << label;
  }
  int passed_ahead = 0;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    passed_ahead += ExpectSameAsInPlace(bench::TrickyBoard(seed).Make(),
                                        "tricky board " + std::to_string(seed));
    if (HasFailure()) return;
  }
  EXPECT_GT(passed_ahead, 0);
}

// A failure of a pass done ahead comes where the pass in place meets it:
// after the events and boundaries before it, not when the worker met it.
TEST_F(PassAheadTest, AFailureOfAPassAheadComesWhereItWould) {
  Files board = bench::GeneratedBoard("S", 1);
  board.at("FILES/DIR0003") += "| @X0ADownloaded @X0F1E999  @X0ATime(s)@X0F\r\n";
  EXPECT_GT(ExpectSameAsInPlace(board, "S with a bad count"), 0);
}

// A stop at any boundary, during the replay of a pass done ahead or during
// the file steps of the listing before it, leaves what it leaves in place.
TEST_F(PassAheadTest, StopsAtEveryBoundaryLeaveWhatTheyLeaveInPlace) {
  std::vector<std::pair<Files, std::string>> boards;
  for (uint64_t seed = 1; boards.size() < 4 && seed <= 100; ++seed) {
    Files board = bench::TrickyBoard(seed).Make();
    if (RunWith(board, true, 0).outcome.passed_ahead >= 2) {
      boards.emplace_back(board, "tricky board " + std::to_string(seed));
    }
  }
  ASSERT_EQ(boards.size(), 4u);
  // The last listing's pass fails too.
  Files failing = boards.front().first;
  std::string last_listing;
  for (const auto& [name, bytes] : failing) {
    if (name.starts_with("LISTS/DIR")) last_listing = name;
  }
  failing.at(last_listing) += "| @X0ADownloaded @X0F1E999\r\n";
  boards.emplace_back(failing, boards.front().second + " with a bad count");
  for (const auto& [board, label] : boards) {
    const long boundaries = RunWith(board, false, 0).outcome.boundaries;
    for (long k = 1; k <= boundaries + 1; ++k) {
      ExpectSameAsInPlace(board, label + ", stopped at " + std::to_string(k), k);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace dlcount
