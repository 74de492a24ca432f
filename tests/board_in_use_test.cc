// End to end: the board goes on while the run works. Its readers see a
// listing whole, old or new; its writers append to the log meanwhile, and
// these tests tell what becomes of what they append.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/configuration.h"
#include "app/driver.h"
#include "platform/base/stop.h"
#include "replace/command_console.h"
#include "testing/board_gen.h"
#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;

// Appends as a board appends a record: open, one write, close.
void AppendRecord(const fs::path& log, const std::string& record) {
  int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string line = record + "\r\n";
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
}

std::string ReadWhole(const fs::path& path, bool* found) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *found = fd >= 0;
  std::string bytes;
  if (fd < 0) return bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

// A reader that opens, reads and closes the listing in a loop while three
// runs replace it: every read finds one of the four versions, whole.
TEST(BoardInUse, ReaderSeesTheWholeOldOrTheWholeNewListing) {
  Board board;
  std::vector<std::string> lines = {"A listing the board reads all the time"};
  for (int i = 0; i < 20000; ++i) lines.push_back(Entry("F" + std::to_string(i % 500) + ".ZIP"));
  board.Write("DIR1", CrLf(lines));
  board.Write("DL.CFG", CrLf({"1", "DL.LOG", "", "DL.ARC", "DIR1"}));
  std::vector<std::string> log;
  for (int i = 0; i < 50; ++i) log.push_back(Download("F" + std::to_string(i) + ".ZIP"));

  std::atomic<bool> done{false};
  std::map<size_t, int> seen;  // hash of the bytes -> reads
  int missing = 0;
  std::thread reader([&] {
    const fs::path path = board.Path("DIR1");
    while (!done.load()) {
      bool found = false;
      std::string bytes = ReadWhole(path, &found);
      if (!found) {
        ++missing;
        continue;
      }
      ++seen[std::hash<std::string>()(bytes)];
    }
  });
  std::map<size_t, int> version_of;
  version_of[std::hash<std::string>()(board.Read("DIR1"))] = 0;
  for (int run = 1; run <= 3; ++run) {
    board.Write("DL.LOG", CrLf(log));
    RunResult result = board.Dlcount("DL.CFG");
    EXPECT_EQ(result.status, 0) << result.err;
    version_of[std::hash<std::string>()(board.Read("DIR1"))] = run;
  }
  done = true;
  reader.join();
  ASSERT_EQ(version_of.size(), 4u);
  EXPECT_EQ(missing, 0) << "the listing was missing for a reader";
  int reads = 0;
  std::set<int> versions;
  for (const auto& [hash, count] : seen) {
    reads += count;
    auto version = version_of.find(hash);
    if (version == version_of.end()) {
      ADD_FAILURE() << count << " reads saw a listing that is neither old nor new";
    } else {
      versions.insert(version->second);
    }
  }
  // The reader really raced the replacing.
  EXPECT_GE(versions.size(), 2u);
  std::printf("%d reads of a listing being replaced, %zu versions seen, none mixed\n", reads,
              versions.size());
}

// Splits CR LF lines.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "a record cut short";
  return lines;
}

// Another process appends records to the log, one by one, for the whole
// run. The run moves the log to its private name before the scan, so the
// scan reads every record that was there and the board starts a new log;
// the run archives exactly what its scan read and leaves the rest to the
// next night. No record is lost and none is in both places.
TEST(BoardInUse, RecordsAppendedWhileTheRunWorks) {
  Board board;
  std::vector<std::string> log;
  for (int i = 0; i < 200000; ++i) log.push_back(Download("F" + std::to_string(i % 900) + ".ZIP"));
  const std::string old_log = CrLf(log);
  board.Write("DL.LOG", old_log);
  board.Write("DL.ARC", "");
  board.Write("DIR1", CrLf({Entry("LATE.ZIP")}));
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));

  std::atomic<bool> done{false};
  std::vector<std::string> appended;
  std::thread writer([&] {
    const fs::path path = board.Path("DL.LOG");
    for (int i = 0; !done.load() && i < 1000000; ++i) {
      appended.push_back("(D),1,2,LATE" + std::to_string(i) + ",LATE.ZIP,6,7,OK");
      AppendRecord(path, appended.back());
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  RunResult run = board.Dlcount("DL.CFG");
  done = true;
  writer.join();
  ASSERT_EQ(run.status, 0) << run.err;

  std::string archive = board.Read("DL.ARC");
  ASSERT_EQ(archive.compare(0, old_log.size(), old_log), 0) << "the log is not archived whole";
  std::vector<std::string> archived = Lines(archive.substr(old_log.size()));
  std::vector<std::string> new_log;
  if (board.Exists("DL.LOG")) new_log = Lines(board.Read("DL.LOG"));
  // Each record once, in the archive or in the new log.
  std::multiset<std::string> found(archived.begin(), archived.end());
  found.insert(new_log.begin(), new_log.end());
  EXPECT_EQ(found, std::multiset<std::string>(appended.begin(), appended.end()));
  // The scan read what was archived: the download line counts every one.
  std::string listing = board.Read("DIR1");
  size_t at = listing.find("@X0F ");
  ASSERT_NE(at, std::string::npos);
  long counted = std::stol(listing.substr(at + 5));
  EXPECT_EQ(counted, static_cast<long>(archived.size()));
  EXPECT_FALSE(board.Exists("DL.L$$"));
  std::printf(
      "records appended while the run worked: %zu; counted and archived %ld; in the new log "
      "%zu\n",
      appended.size(), counted, new_log.size());
}

// The same for certain: the command interpreter is a script that appends
// one record before it runs the archive command and one before the log
// delete command. Both reach the log the board writes now, for the next
// night, which counts and archives them.
TEST(BoardInUse, RecordsAppendedBeforeTheFinishingCommandsAreTheNextNights) {
  Board board;
  const std::string old_log = CrLf({Download("A.ZIP")});
  board.Write("DL.LOG", old_log);
  board.Write("DL.ARC", "");
  board.Write("DIR1", CrLf({Entry("A.ZIP"), Entry("AFTER.ZIP"), Entry("BETWEEN.ZIP")}));
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));
  const std::string after_scan = Download("AFTER.ZIP");
  const std::string before_delete = Download("BETWEEN.ZIP");
  board.Write("SHELL",
              "#!/bin/sh\n"
              "printf '%s\\n' \"$2\" >> COMMANDS\n"
              "case \"$2\" in\n"
              "  COPY*) printf '%s\\r\\n' '" +
                  after_scan +
                  "' >> DL.LOG ;;\n"
                  "  'del DL.L$$') printf '%s\\r\\n' '" +
                  before_delete +
                  "' >> DL.LOG ;;\n"
                  "esac\n"
                  "exec " DLCMD_BIN " \"$@\"\n");
  fs::permissions(board.Path("SHELL"), fs::perms::owner_all);
  RunResult run = board.Dlcount("DL.CFG", {{"DLCOUNT_COMSPEC", board.Path("SHELL").string()}});
  ASSERT_EQ(run.status, 0) << run.err;
  // The finishing commands name the log's private file, in the same form.
  const std::string commands = board.Read("COMMANDS");
  EXPECT_NE(commands.find("COPY DL.ARC+DL.L$$ DL.ARC > nul\ndel DL.L$$\n"), std::string::npos)
      << commands;
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("1"), Entry("AFTER.ZIP"),
                                      DownloadLine("0"), Entry("BETWEEN.ZIP"), DownloadLine("0")}));
  EXPECT_EQ(board.Read("DL.ARC"), old_log);
  EXPECT_EQ(board.Read("DL.LOG"), CrLf({after_scan, before_delete}));
  EXPECT_FALSE(board.Exists("DL.L$$"));
  // The next night counts and archives them.
  run = board.Dlcount("DL.CFG");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("1"), Entry("AFTER.ZIP"),
                                      DownloadLine("1"), Entry("BETWEEN.ZIP"), DownloadLine("1")}));
  EXPECT_EQ(board.Read("DL.ARC"), old_log + CrLf({after_scan, before_delete}));
  EXPECT_FALSE(board.Exists("DL.LOG"));
}

// ---------------------------------------------------------------------------
// A board of 200 listings whose log a second process appends to all through
// many runs of every kind: every record is read by exactly one run's scan
// and archived by that run, and none is lost.

constexpr bench::BoardSize kBusyBoard{"T", 200, 8, 300, 240};
constexpr int kAppEntries = 20;

std::string AppName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "APP%03d.ZIP", i);
  return name;
}

// The generated board with entries the appender names in four listings.
void WriteBusyBoard(const Board& board) {
  bench::GenerateBoard(kBusyBoard, 11, [&](const std::string& name, const std::string& bytes) {
    board.Write(name, bytes);
  });
  for (int i = 0; i < kAppEntries; ++i) {
    const std::string listing = "FILES/DIR000" + std::to_string(1 + i % 4);
    board.Write(listing, board.Read(listing) + CrLf({Entry(AppName(i))}));
  }
}

// The count of the download line under each appender's entry; -1 where
// there is none.
std::map<std::string, long> AppCounts(const Board& board) {
  std::map<std::string, long> counts;
  for (int listing = 1; listing <= 4; ++listing) {
    std::istringstream lines(board.Read("FILES/DIR000" + std::to_string(listing)));
    std::string entry;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("APP", 0) == 0) {
        entry = line.substr(0, 10);
        counts[entry] = -1;
      } else if (!entry.empty() && line.find("@X0ADownloaded @X0F ") != std::string::npos) {
        counts[entry] = std::stol(line.substr(line.find("@X0F ") + 5));
        entry.clear();
      }
    }
  }
  return counts;
}

// Another process's appends, one record every half millisecond, each
// naming one of the appender's entries: open, one write, close.
class Appender {
 public:
  explicit Appender(const fs::path& log) : log_(log), thread_([this] { Loop(); }) {}
  ~Appender() { Stop(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<std::string>& appended() const { return appended_; }

 private:
  void Loop() {
    std::mt19937 random(5);
    for (long n = 0; !done_.load(); ++n) {
      const std::string record = "(D),12-22-26,03:00,CALLER" + std::to_string(n) + "," +
                                 AppName(static_cast<int>(random() % kAppEntries)) + ",1,2,OK";
      const std::string line = record + "\r\n";
      const int fd = ::open(log_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) {
        if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
          appended_.push_back(record);
        }
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  fs::path log_;
  std::atomic<bool> done_{false};
  std::vector<std::string> appended_;
  std::thread thread_;
};

// The step boundaries of one run of the busy board, counted in this process
// on the same code as the binary.
long BusyBoardBoundaries() {
  static const long boundaries = [] {
    Board board;
    WriteBusyBoard(board);
    const fs::path saved = fs::current_path();
    fs::current_path(board.dir());
    ::setenv("DLCOUNT_TEST_CLOCK", kClock.begin()->second.c_str(), 1);
    ScreenEvents screen;
    NoCommandWatch console;
    RunReport report;
    const long start = BoundariesPassed();
    RunDriver({"DLCOUNT.CFG", "DLCOUNT.CFG"}, screen, console, IndexedMatching(), report);
    const long counted = BoundariesPassed() - start;
    ::unsetenv("DLCOUNT_TEST_CLOCK");
    fs::current_path(saved);
    return counted;
  }();
  return boundaries;
}

TEST(BoardInUse, EveryRecordIsReadOnceAndArchivedOnceWhateverEndsTheRuns) {
  const long boundaries = BusyBoardBoundaries();
  ASSERT_GT(boundaries, 1000);
  // What the board's own log counts into the appender's entries.
  std::map<std::string, long> from_log;
  {
    Board board;
    WriteBusyBoard(board);
    ASSERT_EQ(board.Dlcount("DLCOUNT.CFG", kClock).status, 0);
    from_log = AppCounts(board);
  }
  Board board;
  WriteBusyBoard(board);
  const std::string old_log = board.Read("DL.LOG");
  const std::string old_archive = board.Read("DL.ARC");
  // Each a run, and where it ends early one more; every k-th boundary of
  // the run for the stops and kills, chosen file operations for faults and
  // kills where no boundary stands; some with dlcmd as the interpreter.
  struct Night {
    std::string hook, value;
    bool dlcmd = false;
  };
  std::vector<Night> nights = {{"", ""}, {"", "", true}};
  const long step = boundaries / 8;
  for (long k = step, n = 0; k < boundaries; k += step, ++n) {
    nights.push_back({"DLCOUNT_TEST_STOP_AT", std::to_string(k), n % 2 == 1});
    nights.push_back({"DLCOUNT_TEST_KILL_AT", std::to_string(k + 7), n % 2 == 0});
  }
  // Later nights' logs hold only what was appended since: the first
  // operations of a run, the plan, the log's move and the scan among them,
  // are those every night has.
  for (const char* kind : {"open", "write", "flush", "rename"}) {
    for (const int n : {1, 2, 3, 5, 8}) {
      nights.push_back({"DLCOUNT_TEST_FAULT", kind + (":" + std::to_string(n)) + ":EIO"});
    }
  }
  for (const long n : {10, 20, 40, 80, 160, 320}) {
    nights.push_back({"DLCOUNT_TEST_KILL_AT_OP", std::to_string(n), n % 20 == 0});
  }
  nights.push_back({"", ""});
  ASSERT_GE(nights.size(), 20u);

  Appender appender(board.Path("DL.LOG"));
  int runs = 0;
  for (const Night& night : nights) {
    const std::string label = night.hook + "=" + night.value + (night.dlcmd ? " with dlcmd" : "");
    auto env = kClock;
    if (night.dlcmd) env["DLCOUNT_COMSPEC"] = DLCMD_BIN;
    if (!night.hook.empty()) env[night.hook] = night.value;
    const RunResult run = board.Dlcount("DLCOUNT.CFG", env);
    ++runs;
    if (run.status != 0 || board.Exists("DLCOUNT.JNL")) {
      env.erase(night.hook);
      const RunResult rerun = board.Dlcount("DLCOUNT.CFG", env);
      ++runs;
      ASSERT_EQ(rerun.status, 0) << label << ": " << run.err << " / rerun: " << rerun.err;
    }
    ASSERT_FALSE(board.Exists("DLCOUNT.JNL")) << label;
    ASSERT_FALSE(board.Exists("DL.L$$")) << label;
  }
  appender.Stop();

  // Every record once: in the archive, which the runs read, or in the log
  // that no run has read yet.
  const std::string archive = board.Read("DL.ARC");
  ASSERT_EQ(archive.compare(0, old_archive.size(), old_archive), 0);
  const std::vector<std::string> archived = Lines(archive.substr(old_archive.size()));
  const std::vector<std::string> unread =
      board.Exists("DL.LOG") ? Lines(board.Read("DL.LOG")) : std::vector<std::string>{};
  std::multiset<std::string> found(archived.begin(), archived.end());
  found.insert(unread.begin(), unread.end());
  std::multiset<std::string> expected(appender.appended().begin(), appender.appended().end());
  for (const std::string& record : Lines(old_log)) expected.insert(record);
  EXPECT_TRUE(found == expected) << found.size() << " records found of " << expected.size();
  // The counts hold the archived records, each once.
  std::map<std::string, long> counted = from_log;
  for (const std::string& record : archived) {
    const size_t at = record.find(",APP");
    if (at != std::string::npos) counted[record.substr(at + 1, 10)] += 1;
  }
  EXPECT_EQ(AppCounts(board), counted);
  std::printf("%d runs; %zu records appended meanwhile, %zu of them in the archive, %zu unread\n",
              runs, appender.appended().size(), archived.size() - Lines(old_log).size(),
              unread.size());
}

}  // namespace
}  // namespace dlcount::testing
