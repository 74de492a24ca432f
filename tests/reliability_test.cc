// End to end: a run never loses or corrupts a listing or the download log,
// whatever stops it. A small board is stopped at every step boundary and
// failed at every file operation in turn; each time every listing must hold
// its old or its complete new bytes, the log must be in place unless the
// archive holds it whole, and a second run must finish the work.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "app/configuration.h"
#include "app/driver.h"
#include "display/screen_events.h"
#include "platform/base/fault.h"
#include "platform/base/stop.h"
#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kListings = {"FILES/DIR1", "FILES/DIR2", "FILES/DIR3"};
const std::string kLog = "DL.LOG";
const std::string kArchive = "DL.ARC";
const std::string kBulletin = "BULL.BBS";

// Three listings, a log with an upload, an excluded name and three counted
// downloads, a bulletin and an archive that holds an earlier log.
std::map<std::string, std::string> SmallBoardFiles() {
  return {
      {"DL.CFG",
       CrLf({"1", "DL.LOG", "BULL.BBS", "DL.ARC", "FILES\\DIR1", "FILES\\DIR2", "FILES\\DIR3"})},
      {kLog, CrLf({"(U),1,2,SYSOP,NEW.ZIP,6,7,OK", Download("A.ZIP"), Download("MAIL.QWK"),
                   Download("B.ZIP"), Download("A.ZIP")})},
      {kArchive, "old archive\r\n"},
      {"FILES/DIR1",
       CrLf({"Title one", Entry("A.ZIP"), Indented("about A"), DownloadLine("5"), Entry("C.ZIP")})},
      {"FILES/DIR2", CrLf({"Title two", Entry("B.ZIP"), DownloadLine("2"), Entry("AB.ZIP")})},
      {"FILES/DIR3", CrLf({"Title three", Entry("A.ZIP")})},
  };
}

void WriteFiles(const Board& board, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) board.Write(name, bytes);
}

std::string WorkingCopy(const std::string& listing) { return listing + ".d$$"; }

bool TallyExists(const Board& board) {
  return board.Exists("NAMES.DAT") || board.Exists("names.DAT");
}

// What the board holds before a run, after one complete run and after two
// complete runs of the same log.
struct Reference {
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> once;
  std::map<std::string, std::string> twice;
};

Reference MakeReference(const std::map<std::string, std::string>& files) {
  Reference ref;
  ref.before = files;
  Board board;
  WriteFiles(board, files);
  RunResult first = board.Dlcount("dl.cfg", kClock);
  EXPECT_EQ(first.status, 0) << first.err;
  for (const std::string& name : board.Files()) ref.once[name] = board.Read(name);
  board.Write(kLog, files.at(kLog));
  RunResult second = board.Dlcount("dl.cfg", kClock);
  EXPECT_EQ(second.status, 0) << second.err;
  for (const std::string& name : board.Files()) ref.twice[name] = board.Read(name);
  // Otherwise a replaced listing could not be told from an old one.
  for (const std::string& listing : kListings) {
    EXPECT_NE(ref.once[listing], ref.before[listing]) << listing;
    EXPECT_NE(ref.twice[listing], ref.once[listing]) << listing;
  }
  EXPECT_EQ(ref.once.count(kLog), 0u);
  EXPECT_EQ(ref.once[kArchive], files.at(kArchive) + files.at(kLog));
  return ref;
}

// How far a stopped run got, by what it left: nothing at all, or everything.
struct Outcome {
  bool committed = false;  // the log archived and deleted
  bool archived = false;
  bool log_deleted = false;
  int Stage() const { return committed ? 1 : 0; }
};
constexpr int kFinalStage = 1;

// Checks what must hold however the run ended: before its commit point the
// board is exactly as it was before the run (the tally file aside, when a
// fault kept the run from removing it), after it every file is as one
// complete run leaves it. `stray_working_copies`: a working copy that could
// not be deleted may stay beside a replaced listing (its delete command is
// not examined).
Outcome CheckNothingLost(const Board& board, const Reference& ref, const std::string& label,
                         bool stray_working_copies = false) {
  Outcome outcome;
  outcome.log_deleted = !board.Exists(kLog);
  outcome.committed = outcome.log_deleted;
  const auto& expected = outcome.committed ? ref.once : ref.before;
  for (const auto& [name, bytes] : expected) {
    if (name == kLog) continue;
    EXPECT_EQ(board.Read(name), bytes) << label << ": " << name;
  }
  if (!outcome.committed) {
    EXPECT_EQ(board.Read(kLog), ref.before.at(kLog)) << label << ": log changed";
    EXPECT_FALSE(board.Exists(kBulletin) && !ref.before.count(kBulletin))
        << label << ": bulletin of a run taken back";
  }
  outcome.archived = board.Read(kArchive) == ref.before.at(kArchive) + ref.before.at(kLog);
  std::set<std::string> allowed = {"NAMES.DAT", "names.DAT"};
  for (const auto& [name, bytes] : expected) allowed.insert(name);
  if (stray_working_copies) {
    for (const std::string& listing : kListings) allowed.insert(WorkingCopy(listing));
  }
  for (const std::string& name : board.Files()) {
    EXPECT_TRUE(allowed.count(name)) << label << ": stray file " << name;
  }
  return outcome;
}

// Runs the board again, as the next night would, and checks that it
// finishes the work: every listing counts the log once, and the archive
// holds it once.
void CheckRerunCompletes(const Board& board, const Reference& ref, const Outcome& outcome,
                         const std::string& label) {
  // A new night's log; this one is empty when the last run deleted it.
  if (outcome.log_deleted) board.Write(kLog, "");
  RunResult run = board.Dlcount("dl.cfg", kClock);
  ASSERT_EQ(run.status, 0) << label << ": rerun: " << run.err;
  for (size_t i = 0; i < kListings.size(); ++i) {
    const std::string& listing = kListings[i];
    EXPECT_EQ(board.Read(listing), ref.once.at(listing)) << label << ": rerun " << listing;
    EXPECT_FALSE(board.Exists(WorkingCopy(listing))) << label;
  }
  EXPECT_EQ(board.Read(kArchive), ref.once.at(kArchive)) << label << ": the log archived once";
  if (!outcome.log_deleted) {
    EXPECT_EQ(board.Read(kBulletin), ref.once.at(kBulletin)) << label;
  }
  EXPECT_FALSE(board.Exists(kLog)) << label;
  EXPECT_FALSE(TallyExists(board)) << label;
  EXPECT_FALSE(board.Exists("number.tmp")) << label;
  EXPECT_FALSE(board.Exists("DLCOUNT.JNL")) << label;
}

// The current directory for one in-process run.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~ScopedCurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

constexpr FileOp kOps[] = {FileOp::kOpen,  FileOp::kRead,   FileOp::kWrite, FileOp::kFlush,
                           FileOp::kClose, FileOp::kRename, FileOp::kDelete};
constexpr const char* kOpNames[] = {"open", "read", "write", "flush", "close", "rename", "delete"};

// Step boundaries and file operations of one complete run, counted in this
// process on the same code as the binary.
struct RunCounts {
  long boundaries = 0;
  long ops[std::size(kOps)] = {};
};

RunCounts CountOneRun(const std::map<std::string, std::string>& files) {
  Board board;
  WriteFiles(board, files);
  ScopedCurrentDirectory cwd(board.dir());
  ::unsetenv("DLCOUNT_COMSPEC");
  ::setenv("DLCOUNT_TEST_CLOCK", kClock.begin()->second.c_str(), 1);
  RunCounts before, after;
  before.boundaries = BoundariesPassed();
  for (size_t i = 0; i < std::size(kOps); ++i) before.ops[i] = FileOpCount(kOps[i]);
  ScreenEvents screen;
  NoCommandWatch commands;
  RunReport report;
  RunDriver(ConfigurationFileFromTail("dl.cfg"), screen, commands, IndexedMatching(), report);
  after.boundaries = BoundariesPassed();
  for (size_t i = 0; i < std::size(kOps); ++i) after.ops[i] = FileOpCount(kOps[i]);
  ::unsetenv("DLCOUNT_TEST_CLOCK");
  RunCounts counts;
  counts.boundaries = after.boundaries - before.boundaries;
  for (size_t i = 0; i < std::size(kOps); ++i) counts.ops[i] = after.ops[i] - before.ops[i];
  return counts;
}

TEST(NothingLost, StopAtEveryStepBoundary) {
  const auto files = SmallBoardFiles();
  const Reference ref = MakeReference(files);
  const long boundaries = CountOneRun(files).boundaries;
  ASSERT_GT(boundaries, 20);
  int last_stage = 0;
  std::vector<int> first_k_of_stage(kFinalStage + 1, 0);
  for (long k = 1; k <= boundaries + 1; ++k) {
    const std::string label = "stop at boundary " + std::to_string(k);
    Board board;
    WriteFiles(board, files);
    auto env = kClock;
    env["DLCOUNT_TEST_STOP_AT"] = std::to_string(k);
    RunResult run = board.Dlcount("dl.cfg", env);
    ASSERT_EQ(run.status, 0) << label << ": " << run.err;
    EXPECT_EQ(run.err, "") << label;
    Outcome outcome = CheckNothingLost(board, ref, label);
    // The stop comes later and later in the run.
    EXPECT_GE(outcome.Stage(), last_stage) << label;
    for (int stage = last_stage + 1; stage <= outcome.Stage(); ++stage) first_k_of_stage[stage] = k;
    last_stage = outcome.Stage();
    // The last boundaries come after the commit point: the binary counts
    // its boundaries as this process does.
    if (k >= boundaries) {
      EXPECT_EQ(outcome.Stage(), kFinalStage) << label;
    }
    CheckRerunCompletes(board, ref, outcome, label);
    if (HasFailure()) return;
  }
  EXPECT_EQ(last_stage, kFinalStage);
  std::string stages;
  for (int stage = 1; stage <= kFinalStage; ++stage) {
    stages += " " + std::to_string(first_k_of_stage[stage]);
  }
  std::printf("stopped at boundaries 1 to %ld; the stages were first reached at%s\n", boundaries,
              stages.c_str());
}

// A run killed outright at any step boundary leaves what the next run needs:
// that run puts the board back first and then does the night's work once.
TEST(NothingLost, KillAtEveryStepBoundary) {
  const auto files = SmallBoardFiles();
  const Reference ref = MakeReference(files);
  const long boundaries = CountOneRun(files).boundaries;
  for (long k = 1; k <= boundaries; ++k) {
    const std::string label = "kill at boundary " + std::to_string(k);
    Board board;
    WriteFiles(board, files);
    auto env = kClock;
    env["DLCOUNT_TEST_KILL_AT"] = std::to_string(k);
    RunResult run = board.Dlcount("dl.cfg", env);
    EXPECT_NE(run.status, 0) << label;
    Outcome outcome;
    outcome.log_deleted = !board.Exists(kLog);
    CheckRerunCompletes(board, ref, outcome, label);
    for (const std::string& listing : kListings) {
      EXPECT_FALSE(board.Exists(listing + ".o$$")) << label << ": " << listing;
    }
    if (HasFailure()) return;
  }
}

// The names a failure line may name: every file of the board as configured.
bool NamesABoardFile(const std::string& line) {
  for (const char* name :
       {"dl.cfg", "DL.LOG", "BULL", "DL.ARC", "FILES\\DIR1", "FILES\\DIR2", "FILES\\DIR3",
        "NAMES.DAT", "names.DAT", "number.tmp", "DLCOUNT.JNL", ".o$$"}) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(NothingLost, FaultAtEveryFileOperation) {
  const auto files = SmallBoardFiles();
  const Reference ref = MakeReference(files);
  const RunCounts counts = CountOneRun(files);
  const struct {
    const char* name;
    int value;
  } errors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}};
  int injected = 0, failed = 0;
  std::vector<std::string> tolerated;
  for (size_t op = 0; op < std::size(kOps); ++op) {
    // One past the last operation of its kind no fault fires: the binary
    // makes no more of them than this process counted.
    for (long n = 1; n <= counts.ops[op] + 1; ++n) {
      for (const auto& error : errors) {
        const std::string fault =
            std::string(kOpNames[op]) + ":" + std::to_string(n) + ":" + error.name;
        const std::string label = "fault " + fault;
        Board board;
        WriteFiles(board, files);
        auto env = kClock;
        env["DLCOUNT_TEST_FAULT"] = fault;
        RunResult run = board.Dlcount("dl.cfg", env);
        Outcome outcome;
        if (n > counts.ops[op]) {
          ASSERT_EQ(run.status, 0) << label << ": " << run.err;
          outcome = CheckNothingLost(board, ref, label);
          EXPECT_EQ(outcome.Stage(), kFinalStage) << label;
          break;
        }
        ++injected;
        if (run.status == 0) {
          // A fault the run may pass over: the delete command of a replace
          // step is not examined, and a tally file that cannot be opened for
          // writing is still read. The work must then be complete.
          tolerated.push_back(fault);
          EXPECT_EQ(run.err, "") << label;
          outcome = CheckNothingLost(board, ref, label, /*stray_working_copies=*/true);
          EXPECT_EQ(outcome.Stage(), kFinalStage) << label;
          for (const std::string& listing : kListings) {
            if (board.Exists(WorkingCopy(listing))) fs::remove(board.Path(WorkingCopy(listing)));
          }
        } else {
          ++failed;
          EXPECT_EQ(run.status, 1) << label << ": " << run.err;
          EXPECT_EQ(run.err.rfind("dlcount: ", 0), 0u) << label << ": " << run.err;
          EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
              << label << ": " << run.err;
          EXPECT_TRUE(NamesABoardFile(run.err)) << label << ": " << run.err;
          // The reason, unless the interpreter's own message went to nul.
          EXPECT_TRUE(run.err.find(std::strerror(error.value)) != std::string::npos ||
                      run.err.find("\" failed; ") != std::string::npos)
              << label << ": " << run.err;
          outcome = CheckNothingLost(board, ref, label);
          // A failed archive command leaves the archive as it was.
          if (run.err.rfind("dlcount: cannot archive", 0) == 0) {
            EXPECT_FALSE(outcome.archived) << label << ": " << run.err;
          }
        }
        CheckRerunCompletes(board, ref, outcome, label);
        if (HasFailure()) return;
      }
    }
  }
  std::string per_op;
  for (size_t op = 0; op < std::size(kOps); ++op) {
    per_op += std::string(" ") + kOpNames[op] + " " + std::to_string(counts.ops[op]);
  }
  std::string passed_over;
  for (const std::string& fault : tolerated) passed_over += " " + fault;
  std::printf(
      "faults injected: %d (operations:%s, each with ENOSPC, EIO, EACCES); %d stopped the "
      "run, %zu were passed over:%s\n",
      injected, per_op.c_str(), failed, tolerated.size(), passed_over.c_str());
}

// A small tmpfs mounted on a board's directory for as long as it lives.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const char* size) : dir_(dir) {
    std::string options = std::string("size=") + size;
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  int64_t FreeBytes() const {
    struct statvfs st;
    if (::statvfs(dir_.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// A real full disk: the board on a tmpfs of 2 MiB with a filler file that
// leaves ever more room, from none to enough for the whole run. Wherever the
// disk fills up, the run stops with one line, nothing is lost, and once the
// filler is gone the next run finishes the work.
TEST(NothingLost, FullDiskAnywhere) {
  // Each phase needs more room than the one before, so that the disk fills
  // up in each: the tally, the first listing (working copy and the copy
  // command's temporary file), the bigger second listing, the archive.
  std::vector<std::string> dir1 = {"Small listing"}, dir2 = {"Big listing"}, log;
  for (int i = 0; i < 100; ++i) dir1.push_back(Entry("F" + std::to_string(i) + ".ZIP"));
  for (int i = 0; i < 1500; ++i) dir2.push_back(Entry("G" + std::to_string(i) + ".ZIP"));
  for (int i = 0; i < 3000; ++i) {
    log.push_back("(D),1,2," + std::string(70, 'U') + ",F" + std::to_string(i % 40) +
                  ".ZIP,6,7,OK");
  }
  const std::map<std::string, std::string> files = {
      {"DL.CFG", CrLf({"1", "DL.LOG", "BULL.BBS", "DL.ARC", "DIR1", "DIR2"})},
      {"DL.LOG", CrLf(log)},
      {"DL.ARC", std::string(30000, 'a') + "\r\n"},
      {"DIR1", CrLf(dir1)},
      {"DIR2", CrLf(dir2)},
  };
  std::map<std::string, std::string> once;
  {
    Board board;
    WriteFiles(board, files);
    ASSERT_EQ(board.Dlcount("dl.cfg", kClock).status, 0);
    for (const std::string& name : board.Files()) once[name] = board.Read(name);
  }
  const std::string& old_log = files.at("DL.LOG");
  const std::string& old_archive = files.at("DL.ARC");

  int runs = 0, full = 0;
  std::set<std::string> where;
  for (int64_t room = 0;; room += 4096) {
    const std::string label = "room " + std::to_string(room);
    Board board;
    SmallDisk disk(board.dir(), "2m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; full disk not tried";
    WriteFiles(board, files);
    int64_t filler = disk.FreeBytes() - room;
    ASSERT_GT(filler, 0) << label;
    board.Write("FILLER", std::string(static_cast<size_t>(filler), '\0'));
    ++runs;
    RunResult run = board.Dlcount("dl.cfg", kClock);
    for (const char* listing : {"DIR1", "DIR2"}) {
      std::string bytes = board.Read(listing);
      if (bytes != once.at(listing)) {
        EXPECT_EQ(bytes, files.at(listing)) << label << ": " << listing;
      }
    }
    if (!board.Exists("DL.LOG")) {
      EXPECT_EQ(board.Read("DL.ARC"), old_archive + old_log) << label;
    } else {
      EXPECT_EQ(board.Read("DL.LOG"), old_log) << label;
      std::string archive = board.Read("DL.ARC");
      if (archive != old_archive) {
        EXPECT_EQ(archive, old_archive + old_log) << label;
      }
    }
    for (const std::string& name : board.Files()) {
      EXPECT_EQ(name.find(".tmp"), name.find("number.tmp")) << label << ": stray " << name;
    }
    if (run.status == 0) {
      for (const auto& [name, bytes] : once)
        EXPECT_EQ(board.Read(name), bytes) << label << ": " << name;
      break;
    }
    ++full;
    where.insert(run.err.substr(0, run.err.find(':', 9)));
    EXPECT_EQ(run.status, 1) << label << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << label << ": " << run.err;
    EXPECT_TRUE(run.err.find("No space left on device") != std::string::npos ||
                run.err.find("\" failed; ") != std::string::npos)
        << label << ": " << run.err;
    // The operator makes room; the next run finishes the work.
    fs::remove(board.Path("FILLER"));
    bool log_was_deleted = !board.Exists("DL.LOG");
    if (log_was_deleted) board.Write("DL.LOG", "");
    RunResult rerun = board.Dlcount("dl.cfg", kClock);
    ASSERT_EQ(rerun.status, 0) << label << ": rerun: " << rerun.err;
    EXPECT_FALSE(board.Exists("DL.LOG")) << label;
    std::string archive = board.Read("DL.ARC");
    EXPECT_TRUE(archive == old_archive + old_log || archive == old_archive + old_log + old_log)
        << label;
    if (HasFailure()) return;
  }
  // The disk filled up in every phase that writes.
  EXPECT_GE(where.size(), 4u);
  std::string places;
  for (const std::string& place : where) places += "\n  " + place;
  std::printf(
      "full disk: %d runs on a 2 MiB tmpfs, %d stopped by ENOSPC, the last completed; "
      "stopped at:%s\n",
      runs, full, places.c_str());
}

}  // namespace
}  // namespace dlcount::testing
