// End to end: the undo holds when the board changes around it. Each case
// starts from a run killed at a chosen instant, changes the board or the
// journal as an operator, the board or a restore from a backup would, and
// runs again: the board ends as one clean run leaves it (the archive holding
// the log once), or the run refuses with one line and changes nothing until
// the operator has put things right; no file of a run is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;
using Files = BoardFiles;

// Three listings, a bulletin and an archive that holds an earlier log;
// `config_dir` in front of every path of the configuration ("" for
// relative ones).
Files SmallBoard(const std::string& config_dir = "") {
  const std::string at = config_dir.empty() ? "" : config_dir + "/";
  return {
      {"DL.CFG", CrLf({"1", at + "DL.LOG", at + "BULL.BBS", at + "DL.ARC", at + "FILES/DIR1",
                       at + "FILES/DIR2", at + "FILES/DIR3"})},
      {"DL.LOG", CrLf({Download("A.ZIP"), Download("B.ZIP"), Download("A.ZIP")})},
      {"DL.ARC", "old archive\r\n"},
      {"BULL.BBS", "yesterday's bulletin\r\n"},
      {"FILES/DIR1", CrLf({"Title one", Entry("A.ZIP"), DownloadLine("5"), Entry("C.ZIP")})},
      {"FILES/DIR2", CrLf({"Title two", Entry("B.ZIP"), Entry("AB.ZIP")})},
      {"FILES/DIR3", CrLf({"Title three", Entry("A.ZIP")})},
  };
}

void WriteFiles(const Board& board, const Files& files) {
  for (const auto& [name, bytes] : files) board.Write(name, bytes);
}

Files Read(const Board& board) {
  Files files;
  for (const std::string& name : board.Files()) files[name] = board.Read(name);
  return files;
}

// What one clean run leaves.
const Files& CleanRun() {
  static const Files once = [] {
    Board board;
    WriteFiles(board, SmallBoard());
    EXPECT_EQ(board.Dlcount("DL.CFG", kClock).status, 0);
    return Read(board);
  }();
  return once;
}

// The first step boundary at which a killed run leaves `wanted` true.
long FirstKillWhere(const std::function<bool(const Board&)>& wanted) {
  for (long k = 1; k < 500; ++k) {
    Board board;
    WriteFiles(board, SmallBoard());
    auto env = kClock;
    env["DLCOUNT_TEST_KILL_AT"] = std::to_string(k);
    board.Dlcount("DL.CFG", env);
    if (wanted(board)) return k;
  }
  ADD_FAILURE() << "no kill leaves what the case wants";
  return 0;
}

// Killed with every listing replaced, before the log is archived.
long KilledWithAllReplaced() {
  static const long k =
      FirstKillWhere([](const Board& board) { return board.Exists("FILES/DIR3.o$$"); });
  return k;
}

void KillAt(const Board& board, long k, std::map<std::string, std::string> env = kClock) {
  env["DLCOUNT_TEST_KILL_AT"] = std::to_string(k);
  ASSERT_EQ(board.Dlcount("DL.CFG", env).status, 128 + SIGKILL) << "kill at " << k;
}

// The board as one clean run leaves it, the bulletin aside where `bulletin`
// is false (a later night's has its own figures), and `archive_tail`
// behind the log in the archive.
void ExpectCleanRun(const Board& board, const std::string& label, bool bulletin = true,
                    const std::string& archive_tail = "") {
  Files expected = CleanRun();
  expected["DL.ARC"] += archive_tail;
  Files now = Read(board);
  now.erase("SHELL");  // a test's interpreter
  if (!bulletin) now["BULL.BBS"] = expected["BULL.BBS"];
  EXPECT_EQ(now, expected) << label;
}

// One line on standard error that starts with `line`, status 1, and the
// board exactly as before the run.
void ExpectRefused(const Board& board, const RunResult& run, const TreeState& before,
                   const std::string& line, const std::string& label) {
  EXPECT_EQ(run.status, 1) << label << ": " << run.err;
  EXPECT_EQ(run.err.rfind("dlcount: " + board.InDir(line), 0), 0u) << label << ": " << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << label << ": " << run.err;
  ExpectSameTree(before, Snapshot(board.dir()), label);
}

TEST(UndoHolds, AListingOutOfReachRefusesUntilItIsBack) {
  Board board;
  WriteFiles(board, SmallBoard());
  KillAt(board, KilledWithAllReplaced());
  fs::rename(board.Path("FILES"), board.Path("FILES.OFF"));
  const TreeState before = Snapshot(board.dir());
  RunResult run = board.Dlcount("DL.CFG", kClock);
  ExpectRefused(board, run, before,
                "cannot finish taking back the interrupted run: FILES/DIR3{in}: No such file or "
                "directory",
                "files area away");
  EXPECT_NE(run.err.find("the journal DLCOUNT.JNL is kept"), std::string::npos) << run.err;
  fs::rename(board.Path("FILES.OFF"), board.Path("FILES"));
  run = board.Dlcount("DL.CFG", kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("undid an interrupted run: 3 files restored"), std::string::npos)
      << run.err;
  ExpectCleanRun(board, "files area back");
}

// The board writes its log anew by copy and rename while the killed run
// holds the old one: every record is counted and archived once.
TEST(UndoHolds, ALogRewrittenByRenameKeepsEveryRecordOnce) {
  Board board;
  WriteFiles(board, SmallBoard());
  KillAt(board, KilledWithAllReplaced());
  const std::string next = Download("NEXT.ZIP") + "\r\n";
  board.Write("DL.NEW", next);
  fs::rename(board.Path("DL.NEW"), board.Path("DL.LOG"));
  RunResult run = board.Dlcount("DL.CFG", kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  // The old records behind the new one: both counted this night.
  Files expected = CleanRun();
  EXPECT_EQ(board.Read("DL.ARC"), "old archive\r\n" + next + SmallBoard().at("DL.LOG"));
  for (const char* listing : {"FILES/DIR1", "FILES/DIR2", "FILES/DIR3"}) {
    EXPECT_EQ(board.Read(listing), expected[listing]) << listing;
  }
  EXPECT_FALSE(board.Exists("DL.LOG"));
  EXPECT_FALSE(board.Exists("DLCOUNT.JNL"));
}

// A board copied whole, or restored from a backup, with its journal is the
// same board: the copy is played back where it stands, its files known by
// content, hard links kept or not.
TEST(UndoHolds, ACopiedBoardIsFinishedWhereItStands) {
  for (const auto options : {fs::copy_options::recursive,
                             fs::copy_options::recursive | fs::copy_options::copy_symlinks}) {
    Board board, copy;
    WriteFiles(board, SmallBoard());
    KillAt(board, KilledWithAllReplaced());
    fs::copy(board.dir(), copy.dir(), options | fs::copy_options::overwrite_existing);
    RunResult run = copy.Dlcount("DL.CFG", kClock);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectCleanRun(copy, "a copy");
  }
}

// The board's first download after the commit makes a new log, here in the
// instant between the log's removal and the commit record, on whatever
// inode the file system gives it: the killed run is committed, and the new
// log is the next night's.
TEST(UndoHolds, ANewLogInTheCommitWindowIsTheNextNights) {
  Board board;
  WriteFiles(board, SmallBoard());
  const std::string next = Download("NEXT.ZIP") + "\r\n";
  // The log delete command, and right after it the board's new log and
  // the run killed, before it can record the commit.
  board.Write("SHELL",
              "#!/bin/sh\n"
              "unset DLCOUNT_TEST_KILL_AT_OP\n" DLCMD_BIN
              " \"$@\" || exit\n"
              "case \"$2\" in\n"
              "  'del DL.L$$') printf '%s' '" +
                  next +
                  "' >> DL.LOG; kill -9 $PPID ;;\n"
                  "esac\n");
  fs::permissions(board.Path("SHELL"), fs::perms::owner_all);
  auto env = kClock;
  env["DLCOUNT_COMSPEC"] = board.Path("SHELL").string();
  RunResult killed = board.Dlcount("DL.CFG", env);
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ASSERT_TRUE(board.Exists("DLCOUNT.JNL"));
  RunResult run = board.Dlcount("DL.CFG", kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectCleanRun(board, "the next night", /*bulletin=*/false, next);
}

// A damaged journal: a torn last record is a power cut's and is played
// back; a record damaged before it, or a plan cut short, is refused with one
// line, nothing changed, until the operator starts afresh.
TEST(UndoHolds, ADamagedJournalIsRefusedOrItsTornEndPlayedBack) {
  const long k = KilledWithAllReplaced();
  auto journal_lines = [](const Board& board) {
    std::vector<std::string> lines;
    std::istringstream in(board.Read("DLCOUNT.JNL"));
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
  };
  auto write_journal = [](const Board& board, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line;
    board.Write("DLCOUNT.JNL", bytes);
  };
  const struct {
    const char* name;
    std::function<std::vector<std::string>(std::vector<std::string>)> damage;
    const char* refusal;  // nullptr: played back
  } cases[] = {
      {"torn last record",
       [](std::vector<std::string> lines) {
         lines.back().resize(lines.back().size() / 2);
         return lines;
       },
       nullptr},
      {"cut behind its plan",
       [](std::vector<std::string> lines) {
         size_t end = 0;
         while (lines[end][0] != 'E') ++end;
         lines.resize(end + 1);
         return lines;
       },
       nullptr},
      {"a byte flipped in its third record",
       [](std::vector<std::string> lines) {
         lines[2][4] ^= 1;
         return lines;
       },
       "run journal DLCOUNT.JNL{in}: record 3 is damaged"},
      {"cut inside its plan",
       [](std::vector<std::string> lines) {
         lines.resize(3);
         return lines;
       },
       "run journal DLCOUNT.JNL{in}: its plan is incomplete"},
  };
  for (const auto& c : cases) {
    Board board;
    WriteFiles(board, SmallBoard());
    KillAt(board, k);
    write_journal(board, c.damage(journal_lines(board)));
    const TreeState before = Snapshot(board.dir());
    RunResult run = board.Dlcount("DL.CFG", kClock);
    if (c.refusal == nullptr) {
      ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
      ExpectCleanRun(board, c.name);
      continue;
    }
    ExpectRefused(board, run, before, c.refusal, c.name);
    // The operator puts the old listings and the log back by hand, removes
    // the run's files and starts afresh.
    for (const char* listing : {"FILES/DIR1", "FILES/DIR2", "FILES/DIR3"}) {
      fs::rename(board.Path(std::string(listing) + ".o$$"), board.Path(listing));
    }
    fs::rename(board.Path("DL.L$$"), board.Path("DL.LOG"));
    fs::remove(board.Path("NAMES.DAT"));
    RunResult afresh = board.Run(DLCOUNT_BIN, {"--discard-journal", "DL.CFG"}, kClock);
    ASSERT_EQ(afresh.status, 0) << c.name << ": " << afresh.err;
    ExpectCleanRun(board, std::string(c.name) + ", afresh");
  }
}

// Marks of an interrupted run whose journal this run does not hold: a rerun
// from another current directory (absolute paths), a journal deleted or
// emptied; and a journal copied from another board.
TEST(UndoHolds, MarksWithoutTheirJournalAreRefused) {
  {
    Board board, elsewhere;
    WriteFiles(board, SmallBoard(board.dir().string()));
    KillAt(board, KilledWithAllReplaced());
    const TreeState before = Snapshot(board.dir());
    RunResult run = elsewhere.Dlcount(board.Path("DL.CFG").string(), kClock);
    ExpectRefused(board, run, before,
                  board.dir().string() +
                      "/FILES/DIR1: an interrupted run elsewhere still holds its old file "
                      "DIR1.o$$",
                  "from another directory");
    // Back in its own directory the run finishes the night.
    run = board.Dlcount("DL.CFG", kClock);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  for (const bool deleted : {true, false}) {
    Board board;
    WriteFiles(board, SmallBoard());
    KillAt(board, KilledWithAllReplaced());
    if (deleted) {
      fs::remove(board.Path("DLCOUNT.JNL"));
    } else {
      board.Write("DLCOUNT.JNL", "");
    }
    TreeState before = Snapshot(board.dir());
    before.erase("DLCOUNT.JNL");  // an empty journal tells nothing, and goes
    RunResult run = board.Dlcount("DL.CFG", kClock);
    ExpectRefused(board, run, before,
                  "FILES/DIR1{in}: an interrupted run elsewhere still holds its old file DIR1.o$$",
                  deleted ? "journal deleted" : "journal emptied");
  }
  {
    Board board, other;
    WriteFiles(board, SmallBoard());
    KillAt(board, KilledWithAllReplaced());
    Files other_board = SmallBoard();
    other_board["FILES/DIR1"].replace(0, 9, "Other one");
    WriteFiles(other, other_board);
    KillAt(other, KilledWithAllReplaced());
    fs::copy_file(other.Path("DLCOUNT.JNL"), board.Path("DLCOUNT.JNL"),
                  fs::copy_options::overwrite_existing);
    const TreeState before = Snapshot(board.dir());
    RunResult run = board.Dlcount("DL.CFG", kClock);
    ExpectRefused(board, run, before,
                  "run journal DLCOUNT.JNL{in}: it was made for another board: FILES/DIR1.o$$",
                  "another board's journal");
  }
}

// A listing whose mode the operator changed after the kill is changed
// since: left as it is, named, its downloads not counted again; read-only,
// it is then refused by the checks as any read-only listing is, and once
// writable again it gets only what it lacks.
TEST(UndoHolds, AChmodAfterTheKillIsAChangeSince) {
  Board board;
  WriteFiles(board, SmallBoard());
  KillAt(board, KilledWithAllReplaced());
  fs::permissions(board.Path("FILES/DIR1"), fs::perms::owner_read);
  RunResult run = board.Dlcount("DL.CFG", kClock);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("undid an interrupted run: 2 files restored; FILES/DIR1 changed since, "
                         "left as it is"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(board.InDir("listing FILES/DIR1{in}: read-only")), std::string::npos)
      << run.err;
  fs::permissions(board.Path("FILES/DIR1"), fs::perms::owner_read | fs::perms::owner_write);
  run = board.Dlcount("DL.CFG", kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectCleanRun(board, "writable again");
}

// After any kill and one more run nothing of the runs is left: the tail
// tally after a change since, the built-in copy's temporary, a working
// copy an older crash left beside a listing that no longer changes.
TEST(UndoHolds, NothingIsLeftBehind) {
  {
    Board board;
    WriteFiles(board, SmallBoard());
    KillAt(board, KilledWithAllReplaced());
    board.Write("FILES/DIR2", board.Read("FILES/DIR2") + CrLf({Entry("NEW.ZIP")}));
    ASSERT_EQ(board.Dlcount("DL.CFG", kClock).status, 0);
    EXPECT_FALSE(board.Exists("NAMESX.DAT"));
    EXPECT_FALSE(board.Exists("DLCOUNT.JNL"));
  }
  {
    Board board;
    WriteFiles(board, SmallBoard());
    board.Write("FILES/.dlcmd-4711-1.tmp", "a kill at the copy's rename left it");
    KillAt(board, KilledWithAllReplaced());
    ASSERT_EQ(board.Dlcount("DL.CFG", kClock).status, 0);
    ExpectCleanRun(board, "temporary");
  }
  {
    Board board;
    WriteFiles(board, SmallBoard());
    ASSERT_EQ(board.Dlcount("DL.CFG", kClock).status, 0);
    board.Write("FILES/DIR2.d$$", "an older crash's working copy");
    board.Write("DL.LOG", CrLf({Download("A.ZIP")}));
    ASSERT_EQ(board.Dlcount("DL.CFG", kClock).status, 0);
    EXPECT_FALSE(board.Exists("FILES/DIR2.d$$"));
  }
}

// A night without a log: no downloads, as with an empty log; the listings
// whose rewrite differs are replaced, the bulletin written, no archive
// command or log delete runs, and the run ends well.
TEST(UndoHolds, ANightWithoutALogEndsWell) {
  Board with_log, without;
  Files files = SmallBoard();
  files.erase("DL.ARC");
  files["DL.LOG"] = "";
  WriteFiles(with_log, files);
  files.erase("DL.LOG");
  WriteFiles(without, files);
  ASSERT_EQ(with_log.Dlcount("DL.CFG", kClock).status, 0);
  RunResult run = without.Run(DLCOUNT_BIN, {"--summary", "DL.CFG"}, kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("summary: no download log, 3 listings replaced, 0 left alone, 0 entries "
                          "changed, 0 names matched no entry, ",
                          0),
            0u)
      << run.out;
  Files expected = Read(with_log);
  expected.erase("DL.ARC");  // an empty log's archive command made it
  EXPECT_EQ(Read(without), expected);
  // The dry run tells as much.
  Board dry;
  WriteFiles(dry, files);
  const RunResult told = dry.Run(DLCOUNT_BIN, {"--dry-run", "DL.CFG"}, kClock);
  ASSERT_EQ(told.status, 0) << told.err;
  EXPECT_NE(told.out.find("\ntotal: no download log, 4 entries change in 3 of 3 listings\n"),
            std::string::npos)
      << told.out;
  // Killed anywhere, the next run still ends as one run without a log.
  for (long k = 1;; ++k) {
    Board board;
    WriteFiles(board, files);
    auto env = kClock;
    env["DLCOUNT_TEST_KILL_AT"] = std::to_string(k);
    if (board.Dlcount("DL.CFG", env).status == 0) break;
    ASSERT_EQ(board.Dlcount("DL.CFG", kClock).status, 0) << "killed at " << k;
    EXPECT_EQ(Read(board), expected) << "killed at " << k;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace dlcount::testing
