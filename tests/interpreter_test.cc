// End to end: the external interpreter under the run's signals, dlcmd's own
// messages and its append taken back when it is stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void WriteBoard(const Board& board) {
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));
  board.Write("DL.LOG", CrLf({Download("A.ZIP"), Download("A.ZIP")}));
  board.Write("DL.ARC", "old archive\r\n");
  board.Write("DIR1", CrLf({Entry("A.ZIP"), DownloadLine("5")}));
}

// Files beside the board's directory, so that they are no part of it.
class Beside {
 public:
  explicit Beside(const Board& board) : base_(board.dir().string()) {}
  ~Beside() {
    for (const std::string& name : made_) fs::remove(name);
  }
  std::string operator()(const std::string& suffix) {
    made_.push_back(base_ + "." + suffix);
    return made_.back();
  }

 private:
  std::string base_;
  std::vector<std::string> made_;
};

// Runs dlcount through `sh -c` with `env`, in a process group of its own
// whose id is written to `pid_file`, on a thread; `act` runs meanwhile with
// that id once `ready` exists.
RunResult RunAndSignal(const Board& board, const std::string& pid_file, const std::string& ready,
                       const std::map<std::string, std::string>& env,
                       const std::function<void(pid_t)>& act,
                       const std::string& command = "'" DLCOUNT_BIN "' DL.CFG") {
  RunResult run;
  std::thread runner([&] {
    run = board.Run("/usr/bin/setsid",
                    {"/bin/sh", "-c", "echo $$ >'" + pid_file + "'; exec " + command}, env);
  });
  const bool started = Eventually([&] { return fs::exists(ready); });
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  if (started && pid > 0) act(pid);
  runner.join();
  EXPECT_TRUE(started && pid > 0);
  return run;
}

// An interpreter that writes where it is, waits, and ignores SIGTERM when
// told to.
std::string SlowInterpreter(const std::string& path, const std::string& ready, bool ignore_term) {
  std::ofstream(path) << "#!/bin/sh\n"
                      << (ignore_term ? "trap '' TERM\n" : "") << "echo $$ >'" << ready
                      << ".tmp'; mv '" << ready << ".tmp' '" << ready << "'\n"
                      << "sleep 60 & wait $!; sleep 60\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// SIGTERM to dlcount alone reaches the interpreter of the command it waits
// for; one that ignores it is killed 10 seconds later. The run stops with
// the signal's status and takes its changes back.
TEST(Interpreter, StopSignalIsPassedOnAndTheRunTakenBack) {
  for (const bool ignore_term : {false, true}) {
    Board board;
    WriteBoard(board);
    Beside beside(board);
    const std::string ready = beside("ready"), pid_file = beside("pid");
    const std::string shell = SlowInterpreter(beside("sh"), ready, ignore_term);
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = RunAndSignal(board, pid_file, ready, {{"DLCOUNT_COMSPEC", shell}},
                                       [](pid_t pid) { kill(pid, SIGTERM); });
    const auto waited = std::chrono::steady_clock::now() - started;
    SCOPED_TRACE(ignore_term ? "ignoring" : "obeying");
    EXPECT_EQ(run.status, 143);
    EXPECT_EQ(run.err, "dlcount: stopped by signal 15\n");
    EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("5")}));
    EXPECT_EQ(board.Read("DL.ARC"), "old archive\r\n");
    EXPECT_TRUE(board.Exists("DL.LOG"));
    EXPECT_FALSE(board.Exists("DLCOUNT.JNL"));
    EXPECT_EQ(waited >= std::chrono::seconds(10), ignore_term);
  }
}

// An interpreter killed by a stop signal someone sent it alone stopped the
// run as that signal, not as a failed command.
TEST(Interpreter, InterpreterEndedByAStopSignalStopsTheRun) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    Board board;
    WriteBoard(board);
    Beside beside(board);
    const std::string ready = beside("ready"), pid_file = beside("pid");
    const std::string shell = SlowInterpreter(beside("sh"), ready, false);
    const RunResult run =
        RunAndSignal(board, pid_file, ready, {{"DLCOUNT_COMSPEC", shell}}, [&](pid_t) {
          pid_t interpreter = 0;
          std::ifstream(ready) >> interpreter;
          if (interpreter > 0) kill(interpreter, signal_number);
        });
    EXPECT_EQ(run.status, 128 + signal_number) << run.err;
    EXPECT_EQ(run.err, "dlcount: stopped by signal " + std::to_string(signal_number) + "\n");
    EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("5")}));
  }
}

TEST(Interpreter, OneThatCannotStartIsNamedAndAPlainComspecChangesNothing) {
  Board board;
  WriteBoard(board);
  RunResult run = board.Dlcount("DL.CFG", {{"DLCOUNT_COMSPEC", "/opt/x"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dlcount: cannot replace listing DIR1" + board.In() +
                         ": cannot start the command interpreter /opt/x: No such file or "
                         "directory\n");
  run = board.Dlcount("DL.CFG", {{"COMSPEC", "/opt/x"}, {"DLCOUNT_COMSPEC", ""}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("7")}));
}

// A listing whose name goes beyond ASCII (a code page 437 letter in the
// configuration) is copied and deleted by dlcmd under that name. On Windows
// the byte is the letter, which the file system keeps in its own form.
TEST(Dlcmd, TakesNamesBeyondAsciiAsTheConfigurationHasThem) {
  Board board;
  const std::string listing = "D\x8E";                              // code page 437: "DÄ"
  const std::string on_disk = UnderWine() ? "D\xC3\x84" : listing;  // "DÄ" in UTF-8
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", listing}));
  board.Write("DL.LOG", CrLf({Download("A.ZIP")}));
  board.Write(on_disk, CrLf({Entry("A.ZIP"), DownloadLine("5")}));
  const RunResult run = board.Dlcount("DL.CFG", {{"DLCOUNT_COMSPEC", DLCMD_BIN}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.Read(on_disk), CrLf({Entry("A.ZIP"), DownloadLine("6")}));
  EXPECT_EQ(board.Files(), (std::vector<std::string>{"DL.ARC", "DL.CFG", on_disk}));
}

TEST(Dlcmd, SaysWhyOnStandardErrorAndRefusesLongLines) {
  Board board;
  board.Write("A", "a");
  RunResult run = board.Run(DLCMD_BIN, {"/C", "COPY NOPE A > nul"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "dlcmd: cannot open file NOPE: No such file or directory\n");
  run = board.Run(DLCMD_BIN, {"/C", "DEL " + std::string(121, 'X')});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dlcmd: command line longer than 124 characters\n");
  EXPECT_EQ(board.Files(), std::vector<std::string>{"A"});
}

TEST(Dlcmd, StoppedAppendIsCutBack) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    Board board;
    board.Write("DL.ARC", "old archive\r\n");
    board.Write("DL.LOG", "log\r\n");
    Beside beside(board);
    const std::string hold = beside("hold"), pid_file = beside("pid");
    const RunResult run = RunAndSignal(
        board, pid_file, hold + ".waiting", {{"DLCOUNT_TEST_HOLD_APPEND", hold}},
        [&](pid_t pid) {
          EXPECT_EQ(board.Read("DL.ARC"), "old archive\r\nlog\r\n");
          kill(pid, signal_number);
        },
        "'" DLCMD_BIN "' /C 'COPY DL.ARC+DL.LOG DL.ARC'");
    EXPECT_EQ(run.status, 128 + signal_number);
    EXPECT_EQ(board.Read("DL.ARC"), "old archive\r\n");
  }
}

// SIGTERM to the run's process group while dlcmd appends the log to the
// archive: dlcmd cuts the archive back, the run takes itself back, and the
// next run archives the log once.
TEST(Dlcmd, StoppedAppendLeavesTheArchiveAtItsOldLength) {
  Board board;
  WriteBoard(board);
  Beside beside(board);
  const std::string hold = beside("hold"), pid_file = beside("pid");
  const std::string log = board.Read("DL.LOG");
  const RunResult run = RunAndSignal(
      board, pid_file, hold + ".waiting",
      {{"DLCOUNT_COMSPEC", DLCMD_BIN}, {"DLCOUNT_TEST_HOLD_APPEND", hold}}, [&](pid_t group) {
        // The log's bytes are in the archive by now.
        EXPECT_EQ(board.Read("DL.ARC"), "old archive\r\n" + log);
        kill(-group, SIGTERM);
      });
  EXPECT_EQ(run.status, 143);
  EXPECT_EQ(run.err, "dlcount: stopped by signal 15\n");
  EXPECT_EQ(board.Read("DL.ARC"), "old archive\r\n");
  EXPECT_EQ(board.Read("DL.LOG"), log);
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("5")}));
  const RunResult rerun = board.Dlcount("DL.CFG", {{"DLCOUNT_COMSPEC", DLCMD_BIN}});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(board.Read("DL.ARC"), "old archive\r\n" + log);
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("7")}));
}

}  // namespace
}  // namespace dlcount::testing
