// End to end: the options, their statuses, the summary line, the
// configuration operand's spelling and a signal to a scheduled run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;

TEST(Options, StatusesAndOutputs) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: dlcount [OPTION]... CONFIGURATION-FILE\n", ""},
      {{"-h", "ignored.cfg"}, 0, "usage: dlcount [OPTION]...", ""},
      {{"--version"}, 0, "dlcount " DLCOUNT_VERSION "\n", ""},
      {{"-V"}, 0, "dlcount " DLCOUNT_VERSION "\n", ""},
      {{"--bogus", "DL.CFG"},
       2,
       "",
       "dlcount: unknown option '--bogus' (dlcount --help lists the options)\n"},
      {{"-x"}, 2, "", "dlcount: unknown option '-x' (dlcount --help lists the options)\n"},
      {{"-s"}, 2, "", "usage: dlcount [OPTION]... CONFIGURATION-FILE\n"},
      {{"--"}, 2, "", "usage: dlcount [OPTION]... CONFIGURATION-FILE\n"},
      {{"--", "-v"},
       1,
       "",
       "dlcount: cannot open configuration file -v{in}: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Board board;
    const RunResult run = board.Run(DLCOUNT_BIN, c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start);
    if (c.out_start.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, board.InDir(c.err));
    EXPECT_TRUE(board.Files().empty());
  }
}

// Two downloads of A.ZIP, one of B.ZIP, one upload and one excluded name (mail packets are not
// counted); DIR1 changes, DIR2 (already at its count) is left alone.
void WriteKnownBoard(const Board& board) {
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1", "DIR2"}));
  board.Write("DL.LOG", CrLf({Download("A.ZIP"), Download("A.ZIP"), Download("B.ZIP"),
                              "(U),1,2,USER,UP.ZIP,6,7,OK", Download("MAIL.QWK")}));
  board.Write("DIR1", CrLf({Entry("A.ZIP"), DownloadLine("5")}));
  board.Write("DIR2", CrLf({Entry("C.ZIP"), DownloadLine("0")}));
}

TEST(Options, SummaryGivesTheRunsFigures) {
  Board board;
  WriteKnownBoard(board);
  const RunResult run = board.Run(DLCOUNT_BIN, {"--summary", "DL.CFG"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("7")}));
  // Every figure but the time is known.
  const std::string figures =
      "summary: 3 downloads counted, 1 upload and 1 excluded name skipped, "
      "1 listing replaced, 1 left alone, 1 entry changed, 1 name matched no entry, ";
  ASSERT_EQ(run.out.substr(0, figures.size()), figures) << run.out;
  const std::string seconds = run.out.substr(figures.size());
  EXPECT_EQ(seconds.find_first_not_of("0123456789."), seconds.size() - 9) << seconds;
  EXPECT_EQ(seconds.substr(seconds.size() - 9), " seconds\n");
  EXPECT_EQ(seconds[seconds.size() - 11], '.') << seconds;
  // Without the option, and after a failed run, nothing goes to standard output.
  WriteKnownBoard(board);
  EXPECT_EQ(board.Run(DLCOUNT_BIN, {"DL.CFG"}).out, "");
  const RunResult failed = board.Run(DLCOUNT_BIN, {"-s", "MISSING.CFG"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
}

// The names that matched no entry are listed once each, with their
// downloads, after the summary line; --summary=json holds the same figures,
// and the names when they are asked for.
TEST(Options, VerboseListsTheNamesThatMatchedNoEntryAndJsonHoldsTheFigures) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // "S" for the run's seconds
  } cases[] = {
      {{"--verbose", "DL.CFG"}, "1 name matched no entry:\n  B.ZIP 1 download\n"},
      {{"-s", "-v", "DL.CFG"},
       "summary: 3 downloads counted, 1 upload and 1 excluded name skipped, 1 listing replaced, "
       "1 left alone, 1 entry changed, 1 name matched no entry, S seconds\n"
       "1 name matched no entry:\n  B.ZIP 1 download\n"},
      {{"--summary=json", "DL.CFG"},
       "{\"downloads_counted\":3,\"uploads_skipped\":1,\"excluded_names_skipped\":1,"
       "\"listings_replaced\":1,\"listings_left_alone\":1,\"entries_changed\":1,"
       "\"names_matched_no_entry\":1,\"seconds\":S}\n"},
      {{"--summary=json", "--verbose", "DL.CFG"},
       "{\"downloads_counted\":3,\"uploads_skipped\":1,\"excluded_names_skipped\":1,"
       "\"listings_replaced\":1,\"listings_left_alone\":1,\"entries_changed\":1,"
       "\"names_matched_no_entry\":1,\"seconds\":S,"
       "\"unmatched_names\":[{\"name\":\"B.ZIP\",\"downloads\":1}]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Board board;
    WriteKnownBoard(board);
    const RunResult run = board.Run(DLCOUNT_BIN, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SecondsAs(run.out, "S"), c.out);
  }
}

// The README and the man page show the example board's own figures, but
// for the seconds.
TEST(Options, DocumentedSummariesAreTheExampleBoards) {
  for (const char* option : {"--summary", "--summary=json"}) {
    SCOPED_TRACE(option);
    Board board;
    board.CopyExample();
    const RunResult run = board.Run(DLCOUNT_BIN, {option, "DLCOUNT.CFG"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string shown = SecondsAs(run.out, "0.1");
    for (const char* doc : {"README.md", "doc/dlcount.1"}) {
      EXPECT_NE(ReadSource(doc).find(shown), std::string::npos)
          << doc << " does not show " << shown;
    }
  }
}

// A board whose configuration counts the one log into DIR1 beside it.
void WriteSmallBoard(const Board& board, const std::string& dir, const std::string& cfg) {
  board.Write(dir + "/" + cfg, CrLf({"0", dir + "/DL.LOG", "", dir + "/DL.ARC", dir + "/DIR1"}));
  board.Write(dir + "/DL.LOG", CrLf({Download("A.ZIP")}));
  board.Write(dir + "/DIR1", CrLf({Entry("A.ZIP")}));
}

TEST(Options, ConfigurationAsTypedComesBeforeItsCapitals) {
  Board board;
  WriteSmallBoard(board, "board", "CFG");
  WriteSmallBoard(board, "Board", "CFG");
  WriteSmallBoard(board, "cfgs", "cfg");
  WriteSmallBoard(board, "cfgs2", "CFG");
  board.Write("cfgs/CFG", CrLf({"0", "cfgs2/DL.LOG", "", "cfgs2/DL.ARC", "cfgs2/DIR1"}));
  ASSERT_EQ(board.Run(DLCOUNT_BIN, {board.Path("board/CFG").string()}).status, 0);
  EXPECT_EQ(board.Read("board/DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("1")}));
  EXPECT_EQ(board.Read("Board/DIR1"), CrLf({Entry("A.ZIP")}));
  ASSERT_EQ(board.Run(DLCOUNT_BIN, {"cfgs/cfg"}).status, 0);
  EXPECT_EQ(board.Read("cfgs/DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("1")}));
  EXPECT_EQ(board.Read("cfgs2/DIR1"), CrLf({Entry("A.ZIP")}));
  // A spelling no file has is read in capitals, as before.
  ASSERT_EQ(board.Run(DLCOUNT_BIN, {"cfgs/Cfg"}).status, 0);
  EXPECT_EQ(board.Read("cfgs2/DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("1")}));
}

// A configuration whose name goes beyond ASCII is found as typed (on
// Windows the command line's wide characters reach the file unchanged).
TEST(Options, ConfigurationNamedBeyondAscii) {
  Board board;
  WriteSmallBoard(board, "board", "CFG");
  const std::string name = "B\xC3\x96RSE.CFG";  // "BÖRSE.CFG" in UTF-8
  board.Write(name, board.Read("board/CFG"));
  const RunResult run = board.Run(DLCOUNT_BIN, {name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.Read("board/DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("1")}));
}

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs dlcount on DL.CFG held at step boundary `boundary`; once it waits
// there, `act` gets its pid, then the run goes on. False when it never got
// there.
bool RunHeldAt(const Board& board, int boundary, const std::function<void(pid_t)>& act,
               RunResult* run) {
  const std::string base = (board.dir().parent_path() / board.dir().filename()).string();
  const fs::path go = base + ".go", pid_file = base + ".pid";
  std::thread runner([&] {
    *run = board.Run(
        "/bin/sh",
        {"-c", "echo $$ >'" + pid_file.string() + "'; exec " + DlcountCommand() + " DL.CFG"},
        {{"DLCOUNT_TEST_HOLD_AT", std::to_string(boundary) + ":" + go.string()}});
  });
  const bool held = Eventually([&] { return fs::exists(go.string() + ".waiting"); });
  if (held) {
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    EXPECT_GT(pid, 0);
    if (pid > 0) act(pid);
  }
  std::ofstream(go) << "go";
  runner.join();
  fs::remove(go);
  fs::remove(go.string() + ".waiting");
  fs::remove(pid_file);
  return held;
}

// SIGINT to a run without a terminal (a scheduler, kill -INT) stops it as
// SIGTERM does: one line, status 130, and the board as it was.
TEST(Options, InterruptWithoutTerminalStopsTheRun) {
  Board board;
  WriteKnownBoard(board);
  const std::string dir1 = board.Read("DIR1"), log = board.Read("DL.LOG");
  RunResult run;
  const bool held = RunHeldAt(
      board, 12, [](pid_t pid) { kill(pid, SIGINT); }, &run);
  ASSERT_TRUE(held);
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.err, "dlcount: stopped by signal 2\n");
  EXPECT_EQ(board.Read("DIR1"), dir1);
  EXPECT_EQ(board.Read("DL.LOG"), log);
  EXPECT_FALSE(board.Exists("DL.ARC"));
}

}  // namespace
}  // namespace dlcount::testing

namespace dlcount::testing {
namespace {

std::map<std::string, std::string> Snapshot(const Board& board) {
  std::map<std::string, std::string> files;
  for (const std::string& name : board.Files()) files[name] = board.Read(name);
  return files;
}

// The example board's report, every change of the run told (the run on the
// generated boards is held to its dry run in app/dry_run_test.cc).
TEST(DryRun, ChangesNothingAndTellsWhatTheRunWillChange) {
  Board board;
  board.CopyExample();
  // A stale tally and scratch number file must be neither read nor touched.
  board.Write("NAMES.DAT", "STALE.ZIP   ");
  board.Write("number.tmp", "77\r\n");
  const auto before = Snapshot(board);
  const auto times = [&] {
    std::map<std::string, fs::file_time_type> stamps;
    for (const auto& [name, bytes] : before) stamps[name] = fs::last_write_time(board.Path(name));
    return stamps;
  };
  const auto stamps = times();
  const RunResult dry = board.Run(DLCOUNT_BIN, {"--dry-run", "DLCOUNT.CFG"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(Snapshot(board), before);
  EXPECT_EQ(times(), stamps);
  EXPECT_EQ(dry.out,
            "listing FILES\\DIR1\n"
            "  COMTERM.ZIP 41 -> 44\n"
            "  FASTMOD.ZIP 17 -> 20\n"
            "  ZPROTO.ARC: download line added (0)\n"
            "  FOO.ZIP 5 -> 9\n"
            "  line 12: download line moved below line 13\n"
            "  MAILRDR.ZIP: download line added (0)\n"
            "listing FILES\\DIR2\n"
            "  SQZ204G.EXE 123 -> 125\n"
            "  VIEWTXT.ZIP 9999 -> 10000\n"
            "  SHELLX.ZIP 12345 -> 12346\n"
            "  line 11: line end added\n"
            "  BAR.ZIP: download line added (2)\n"
            "listing FILES\\DIR3\n"
            "  BLASTER.ZIP 250 -> 256\n"
            "  BLOCKS.ZIP: download line added (2)\n"
            "total: 24 downloads counted, 11 entries change in 3 of 3 listings\n");
  // The dry run stands outside the run's step boundaries: the test hooks
  // that stop or kill a run at one leave it alone.
  for (const char* hook : {"DLCOUNT_TEST_STOP_AT", "DLCOUNT_TEST_KILL_AT"}) {
    const RunResult hooked = board.Run(DLCOUNT_BIN, {"-n", "DLCOUNT.CFG"}, {{hook, "1"}});
    EXPECT_EQ(hooked.status, 0) << hook << ": " << hooked.err;
    EXPECT_EQ(hooked.out, dry.out) << hook;
  }
  EXPECT_EQ(Snapshot(board), before);
}

TEST(DryRun, FailsAsTheRunWouldAndRefusesBesideAnInterruptedRun) {
  Board board;
  WriteKnownBoard(board);
  board.Write("DIR2", CrLf({Entry("C.ZIP"), Indented("| @X0ADownloaded @X0F 1e999")}));
  auto before = Snapshot(board);
  RunResult dry = board.Run(DLCOUNT_BIN, {"-n", "DL.CFG"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(dry.err, board.InDir("dlcount: cannot read download count in listing DIR2{in}: number "
                                 "out of range\n"));
  EXPECT_EQ(board.Run(DLCOUNT_BIN, {"DL.CFG"}).err, dry.err);
  EXPECT_EQ(Snapshot(board), before);
  // A run killed after its first changes leaves its journal for the next.
  WriteKnownBoard(board);
  ASSERT_EQ(board.Run(DLCOUNT_BIN, {"DL.CFG"}, {{"DLCOUNT_TEST_KILL_AT", "30"}}).status,
            128 + SIGKILL);
  ASSERT_TRUE(board.Exists("DLCOUNT.JNL"));
  before = Snapshot(board);
  dry = board.Run(DLCOUNT_BIN, {"-n", "DL.CFG"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(std::count(dry.err.begin(), dry.err.end(), '\n'), 1) << dry.err;
  EXPECT_NE(dry.err.find("interrupted run"), std::string::npos) << dry.err;
  EXPECT_EQ(Snapshot(board), before);
}

// While a run works, a dry run would read half-replaced listings: it refuses,
// names the run's process, and the run goes on unharmed.
TEST(DryRun, RefusesWhileARunWorks) {
  Board board;
  WriteKnownBoard(board);
  RunResult run, dry;
  pid_t pid = 0;
  const bool held = RunHeldAt(
      board, 30,
      [&](pid_t held_pid) {
        pid = held_pid;
        dry = board.Run(DLCOUNT_BIN, {"-n", "DL.CFG"});
      },
      &run);
  ASSERT_TRUE(held);
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(std::count(dry.err.begin(), dry.err.end(), '\n'), 1) << dry.err;
  EXPECT_NE(dry.err.find("another run is working in"), std::string::npos) << dry.err;
  // Under wine the process is named by its Windows id, which the shell does
  // not know.
  const std::string holder = UnderWine() ? "(process " : "(process " + std::to_string(pid) + ")";
  EXPECT_NE(dry.err.find(holder), std::string::npos) << dry.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(board.Exists("DLCOUNT.JNL"));
}

}  // namespace
}  // namespace dlcount::testing
