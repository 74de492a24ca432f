// End to end: a run on a generated board of 200 listings is all or nothing.
// Stopped, killed or failed anywhere, the board is as it was before the run
// (right away, or once the next run has put it back), and one more run
// leaves exactly what one clean run leaves; two runs at once never both work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "app/configuration.h"
#include "app/driver.h"
#include "display/screen_events.h"
#include "platform/base/stop.h"
#include "replace/command_console.h"
#include "testing/board_gen.h"
#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;
using Files = BoardFiles;

constexpr bench::BoardSize kBoard{"T", 200, 8, 300, 240};
const std::string kConfig = "DLCOUNT.CFG";

void WriteBoard(const Board& board) {
  bench::GenerateBoard(kBoard, 7, [&](const std::string& name, const std::string& bytes) {
    board.Write(name, bytes);
  });
}

Files Snapshot(const Board& board) {
  Files files;
  for (const std::string& name : board.Files()) files[name] = board.Read(name);
  return files;
}

// The board before a run, after one clean run, and that run's step
// boundaries counted in this process on the same code as the binary.
struct Reference {
  Files before;
  Files once;
  long boundaries = 0;
};

const Reference& TheReference() {
  static const Reference reference = [] {
    Reference ref;
    Board board;
    WriteBoard(board);
    ref.before = Snapshot(board);
    fs::path saved = fs::current_path();
    fs::current_path(board.dir());
    ::setenv("DLCOUNT_TEST_CLOCK", kClock.begin()->second.c_str(), 1);
    ScreenEvents screen;
    NoCommandWatch commands;
    RunReport report;
    long start = BoundariesPassed();
    RunDriver({kConfig, kConfig}, screen, commands, IndexedMatching(), report);
    ref.boundaries = BoundariesPassed() - start;
    fs::current_path(saved);
    ref.once = Snapshot(board);
    return ref;
  }();
  return reference;
}

// Right after a run that ended early: the board as before, or, past the
// commit point, as after one clean run.
void ExpectBeforeOrDone(const Board& board, const std::string& label) {
  const Reference& ref = TheReference();
  Files now = Snapshot(board);
  now.erase("NAMES.DAT");  // a tally a fault kept the run from removing
  const Files& expected = now.count("DL.LOG") ? ref.before : ref.once;
  ASSERT_EQ(now.size(), expected.size()) << label;
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(now.count(name)) << label << ": " << name << " missing";
    EXPECT_TRUE(now[name] == bytes) << label << ": " << name << " differs";
  }
}

// One more run, as the next night: every listing counts the log once, the
// archive holds it once and nothing of the runs is left behind.
void ExpectNextRunFinishes(const Board& board, const std::string& label) {
  const Reference& ref = TheReference();
  const bool committed = !board.Exists("DL.LOG");
  if (committed) board.Write("DL.LOG", "");
  RunResult run = board.Dlcount(kConfig, kClock);
  ASSERT_EQ(run.status, 0) << label << ": " << run.err;
  Files now = Snapshot(board);
  ASSERT_EQ(now.size(), ref.once.size()) << label;
  for (const auto& [name, bytes] : ref.once) {
    if (committed && name == "BULLETIN.BBS") continue;  // tonight's own figures
    ASSERT_TRUE(now.count(name)) << label << ": " << name << " missing";
    EXPECT_TRUE(now[name] == bytes) << label << ": " << name << " differs after the next run";
  }
}

class AllOrNothing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(TheReference().boundaries, 1000); }
  long Boundary(uint64_t& state) {
    bench::Random random(state++);
    return 1 + static_cast<long>(random.Below(static_cast<uint32_t>(TheReference().boundaries)));
  }
};

TEST_F(AllOrNothing, StopAtRandomBoundaries) {
  uint64_t seed = 1;
  for (int i = 0, rounds = Rounds(200, 10); i < rounds; ++i) {
    const long k = Boundary(seed);
    const std::string label = "stop at " + std::to_string(k);
    Board board;
    WriteBoard(board);
    auto env = kClock;
    env["DLCOUNT_TEST_STOP_AT"] = std::to_string(k);
    RunResult run = board.Dlcount(kConfig, env);
    ASSERT_EQ(run.status, 0) << label << ": " << run.err;
    ExpectBeforeOrDone(board, label);
    ExpectNextRunFinishes(board, label);
    if (HasFailure()) return;
  }
}

TEST_F(AllOrNothing, KillAtRandomBoundaries) {
  uint64_t seed = 1000;
  for (int i = 0, rounds = Rounds(100, 5); i < rounds; ++i) {
    const long k = Boundary(seed);
    const std::string label = "kill at " + std::to_string(k);
    Board board;
    WriteBoard(board);
    auto env = kClock;
    env["DLCOUNT_TEST_KILL_AT"] = std::to_string(k);
    RunResult run = board.Dlcount(kConfig, env);
    EXPECT_NE(run.status, 0) << label;
    ExpectNextRunFinishes(board, label);
    if (HasFailure()) return;
  }
}

TEST_F(AllOrNothing, FaultsAtRandomOperations) {
  const char* ops[] = {"open", "read", "write", "flush", "close", "rename", "delete"};
  const char* errors[] = {"ENOSPC", "EIO", "EACCES"};
  bench::Random random(5);
  for (int i = 0, rounds = Rounds(20, 10); i < rounds; ++i) {
    const std::string fault = std::string(ops[random.Below(7)]) + ":" +
                              std::to_string(1 + random.Below(400)) + ":" + errors[random.Below(3)];
    const std::string label = "fault " + fault;
    Board board;
    WriteBoard(board);
    auto env = kClock;
    env["DLCOUNT_TEST_FAULT"] = fault;
    RunResult run = board.Dlcount(kConfig, env);
    if (run.status != 0) {
      EXPECT_EQ(run.status, 1) << label << ": " << run.err;
      ExpectBeforeOrDone(board, label);
    }
    // A passed-over fault (a working copy's delete) may leave that copy.
    for (const std::string& name : board.Files()) {
      if (name.ends_with(".d$$")) fs::remove(board.Path(name));
    }
    ExpectNextRunFinishes(board, label);
    if (HasFailure()) return;
  }
}

// The second of two runs on one board refuses while the first works; the
// counts are those of one run.
TEST_F(AllOrNothing, TwoRunsAtOnceOneWorks) {
  const Reference& ref = TheReference();
  const int pairs = Rounds(20, 5);
  for (int i = 0; i < pairs; ++i) {
    const std::string label = "pair " + std::to_string(i);
    Board board;
    WriteBoard(board);
    const fs::path go = board.dir().parent_path() / (board.dir().filename().string() + ".go");
    auto env = kClock;
    // From the boundary after the guard is taken to the one before it ends.
    const long k = 2 + i * (ref.boundaries - 4) / pairs;
    env["DLCOUNT_TEST_HOLD_AT"] = std::to_string(k) + ":" + go.string();
    RunResult first;
    std::thread runner([&] { first = board.Dlcount(kConfig, env); });
    for (int wait = 0; wait < 3000 && !fs::exists(go.string() + ".waiting"); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RunResult second = board.Dlcount(kConfig, kClock);
    { std::ofstream(go) << "go"; }
    runner.join();
    fs::remove(go);
    fs::remove(go.string() + ".waiting");
    EXPECT_EQ(second.status, 1) << label;
    EXPECT_EQ(second.err.rfind("dlcount: another run is working in ", 0), 0u)
        << label << ": " << second.err;
    EXPECT_NE(second.err.find(" (process "), std::string::npos) << label << ": " << second.err;
    ASSERT_EQ(first.status, 0) << label << ": " << first.err;
    for (const auto& [name, bytes] : ref.once) {
      EXPECT_TRUE(board.Read(name) == bytes) << label << ": " << name;
    }
    if (HasFailure()) return;
  }
}

// A listing that the board changed after a killed run had replaced it keeps
// that change; the next run names it, and does not count the killed run's
// downloads into it a second time.
TEST_F(AllOrNothing, ListingChangedAfterAKilledRunKeepsTheChange) {
  const Reference& ref = TheReference();
  Board board;
  WriteBoard(board);
  const std::string first_listing = "FILES/DIR0001";
  auto env = kClock;
  long k = ref.boundaries / 2;
  env["DLCOUNT_TEST_KILL_AT"] = std::to_string(k);
  board.Dlcount(kConfig, env);
  ASSERT_TRUE(board.Exists(first_listing + ".o$$")) << "not replaced before the kill";
  ASSERT_TRUE(board.Read(first_listing) == ref.once.at(first_listing));
  const std::string added = Entry("NEWFILE.ZIP") + "\r\n";
  board.Write(first_listing, board.Read(first_listing) + added);
  RunResult run = board.Dlcount(kConfig, kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("FILES\\DIR0001 changed since, left as it is"), std::string::npos)
      << run.err;
  EXPECT_EQ(board.Read(first_listing),
            ref.once.at(first_listing) + added + DownloadLine("0") + "\r\n");
  for (const auto& [name, bytes] : ref.once) {
    if (name == first_listing || name == "BULLETIN.BBS") continue;
    EXPECT_TRUE(board.Read(name) == bytes) << name;
  }
  EXPECT_FALSE(board.Exists("DLCOUNT.JNL"));
}

// A fault while a stopped run takes its changes back leaves the journal, and
// the next run puts the board right.
TEST_F(AllOrNothing, AFaultInsideTheUndoIsPutRightByTheNextRun) {
  const long k = TheReference().boundaries * 3 / 4;  // listings replaced by then
  for (const char* op : {"rename", "delete", "flush"}) {
    for (int n = 1; n <= 400; n += Rounds(37, 133)) {
      const std::string label = std::string("stop at ") + std::to_string(k) + ", " + op + ":" +
                                std::to_string(n) + ":EIO";
      Board board;
      WriteBoard(board);
      auto env = kClock;
      env["DLCOUNT_TEST_STOP_AT"] = std::to_string(k);
      env["DLCOUNT_TEST_FAULT"] = std::string(op) + ":" + std::to_string(n) + ":EIO";
      board.Dlcount(kConfig, env);
      for (const std::string& name : board.Files()) {
        if (name.ends_with(".d$$")) fs::remove(board.Path(name));  // a passed-over delete
      }
      ExpectNextRunFinishes(board, label);
      if (HasFailure()) return;
    }
  }
}

// Entries that the board appends to a listing all through a run, as uploads
// come in, are all in it afterwards.
TEST_F(AllOrNothing, EntriesAppendedDuringTheRunAreKept) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Board board;
    WriteBoard(board);
    const std::string listing = "FILES/DIR0100";
    std::atomic<bool> done{false};
    int appended = 0;
    // The board appends to the listing it finds and never makes one: wine's
    // ReplaceFileW moves the old file aside before it moves the new one in,
    // and an entry in a file made in between would be replaced with it.
    std::thread appender([&] {
      const std::string path = board.Path(listing).string();
      while (!done.load()) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
          const std::string line = Entry("UP" + std::to_string(appended) + ".ZIP") + "\r\n";
          const bool written =
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
          ::close(fd);
          ASSERT_TRUE(written);
          ++appended;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    RunResult run = board.Dlcount(kConfig, kClock);
    done = true;
    appender.join();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = board.Read(listing);
    int missing = 0;
    for (int i = 0; i < appended; ++i) {
      if (text.find(Entry("UP" + std::to_string(i) + ".ZIP") + "\r\n") == std::string::npos) {
        ++missing;
      }
    }
    EXPECT_EQ(missing, 0) << "of " << appended << " appended entries";
  }
}

}  // namespace
}  // namespace dlcount::testing
