/*
 * Runs command lines through ExecuteCommand in a temporary directory and checks the status, the
 * console text and the files left behind. Most of the later tests point kComspecVariable at a
 * script, an unusable name or the dlcmd program, so that a separate process gets the line. Files
 * are named relatively, which needs the test directory as working directory, while interpreter
 * paths are built from dir().
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "gtest/gtest.h"
#include "platform/base/failure.h"
#include "platform/commands/command.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class CommandTest : public TempDirTest {};

TEST_F(CommandTest, LinesOver124CharactersAreRefusedBeforeRunning) {
  WriteFile("A", "a");
  // Padding with blanks brings the 8-character command to exactly 124, the longest line accepted;
  // the blanks must not end up in the name B.
  std::string line = "COPY A B";
  line.resize(124, ' ');
  EXPECT_EQ(ExecuteCommand(line).status, 0);
  EXPECT_EQ(ReadFile("B"), "a");
  std::string longer = "COPY A C";
  longer.resize(125, ' ');
  try {
    ExecuteCommand(longer);
    ADD_FAILURE() << "a 125-character line ran";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.doing(), "cannot run command");
    EXPECT_EQ(failure.reason(), "command line longer than 124 characters");
  }
  // No value means C was never made, so the length was checked before the copy.
  EXPECT_FALSE(ReadFile("C"));
}

class ComspecTest : public CommandTest {
 protected:
  void UseInterpreter(const std::string& program) {
    // The 1 replaces a value already set, which lets one test switch interpreters in a loop. A
    // failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(::setenv(kComspecVariable, program.c_str(), 1), 0);
  }
  void WriteScript(const std::string& name, const std::string& body) {
    // The #! line and the execute permission let the script be started as a program, by its path.
    WriteFile(name, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(name.c_str(), 0755), 0);
  }
};

TEST_F(ComspecTest, StartsTheInterpreterDirectlyWithSlashCAndTheLine) {
  // Brackets and one line per argument show where each argument begins and ends, so a command line
  // split at its blanks would be noticed.
  WriteScript("SHOW",
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > ARGS.TXT\n"
              "printf '%s\\n' \"$DLCOUNT_MARK\" >> ARGS.TXT\nexit 3\n");
  ::setenv("DLCOUNT_MARK", "same environment", 1);
  UseInterpreter(dir() + "/SHOW");
  // No shell in between: the redirection and the plus reach the interpreter.
  CommandResult result = ExecuteCommand("COPY A+B C > nul");
  ::unsetenv("DLCOUNT_MARK");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(ReadFile("ARGS.TXT"), "[/C]\n[COPY A+B C > nul]\nsame environment\n");
  // A file of this name would mean that something on the way took the > as a redirection.
  EXPECT_FALSE(ReadFile("nul"));
}

// COMSPEC is a name other software sets: the program has its own.
TEST_F(ComspecTest, APlainComspecChangesNothing) {
  const char* found = std::getenv("COMSPEC");
  // A copy is needed because setenv may invalidate the pointer getenv returned.
  std::optional<std::string> saved;
  if (found != nullptr) saved = found;
  ASSERT_EQ(::setenv("COMSPEC", (dir() + "/NOSUCH/COMMAND.COM").c_str(), 1), 0);
  WriteFile("A", "a");
  EXPECT_TRUE(CommandsRunInProcess());
  CommandResult result = ExecuteCommand("COPY A B");
  if (saved) {
    ::setenv("COMSPEC", saved->c_str(), 1);
  } else {
    ::unsetenv("COMSPEC");
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console_text, "        1 file(s) copied\r\n");
  EXPECT_EQ(ReadFile("B"), "a");
}

TEST_F(ComspecTest, AKilledInterpreterIsAFailedCommand) {
  WriteScript("DIE", "kill -KILL $$\n");
  UseInterpreter(dir() + "/DIE");
  // SIGKILL is signal 9, so the status is 137. With no stop marked, SpawnInterpreter does not take
  // the kill for a stop of the run.
  EXPECT_EQ(ExecuteCommand("DEL X").status, 128 + 9);
}

TEST_F(ComspecTest, AnInterpreterThatCannotStartIsAFailure) {
  WriteFile("TEXT.TXT", "not a program\n");
  // Executable but neither a binary nor a #! script: the file is found, and only starting it
  // fails.
  ASSERT_EQ(::chmod("TEXT.TXT", 0755), 0);
  const std::string missing = dir() + "/NOSUCH/COMMAND.COM";
  // The cases are a path that leads nowhere, a file that cannot be executed, and a bare name,
  // which InterpreterProgram leaves to the search for programs.
  struct Case {
    std::string comspec;
    std::string reason;
  } cases[] = {
      {missing, "No such file or directory"},
      {dir() + "/TEXT.TXT", "Exec format error"},
      {"no-such-interpreter-anywhere", "No such file or directory"},
  };
  for (const Case& c : cases) {
    UseInterpreter(c.comspec);
    try {
      ExecuteCommand("DEL X");
      ADD_FAILURE() << c.comspec;
    } catch (const Failure& failure) {
      // The reason names the interpreter: the command's failure carries it on.
      EXPECT_EQ(failure.reason(),
                "cannot start the command interpreter " + c.comspec + ": " + c.reason);
      // CannotStartInterpreter leaves the other two parts of the Failure empty, so what() is the
      // reason alone.
      EXPECT_STREQ(failure.what(), failure.reason().c_str());
    }
  }
}

// dlcmd is built beside the test binaries.
std::string DlcmdPath() {
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/')) + "/dlcmd";
  return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

TEST_F(ComspecTest, DlcmdServesAsTheInterpreter) {
  std::string dlcmd = DlcmdPath();
  if (dlcmd.empty()) GTEST_SKIP() << "dlcmd is not built";
  UseInterpreter(dlcmd);
  WriteFile("DL.ARC", "old\r\n");
  WriteFile("DL.LOG", "new\r\n");
  // The target is also the first source, written in another case: its old text must survive and
  // come first.
  EXPECT_EQ(ExecuteCommand("COPY DL.ARC+DL.LOG dl.arc > nul").status, 0);
  EXPECT_EQ(ReadFile("DL.ARC"), "old\r\nnew\r\n");
  EXPECT_EQ(ExecuteCommand("del dl.log > NUL").status, 0);
  // The file is already gone, so the same command now fails with 1.
  EXPECT_EQ(ExecuteCommand("del dl.log > NUL").status, 1);
  EXPECT_EQ(List(), std::vector<std::string>{"DL.ARC"});
}

TEST_F(ComspecTest, DlcmdTakesSlashCAndPrintsTheMessages) {
  std::string dlcmd = DlcmdPath();
  if (dlcmd.empty()) GTEST_SKIP() << "dlcmd is not built";
  WriteFile("A.TXT", "a");
  struct Case {
    std::string arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"/c copy a.txt b.txt", 0, "        1 file(s) copied\n", ""},
      {"/C DEL none.txt", 1, "cannot delete file none.txt: No such file or directory\n", ""},
      {"", 2, "", "usage: dlcmd /C COMMAND-LINE\n"},
      {"/K DEL A.TXT", 2, "", "usage: dlcmd /C COMMAND-LINE\n"},
  };
  for (const Case& c : cases) {
    // Here a shell does the redirecting, so OUT and ERR hold exactly what dlcmd wrote to each
    // stream.
    std::string shell_line = dlcmd + " " + c.arguments + " >OUT 2>ERR";
    int status = std::system(shell_line.c_str());
    // system() returns a wait status, not the exit code, so it has to be taken apart first.
    ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
    EXPECT_EQ(ReadFile("OUT"), c.out) << c.arguments;
    EXPECT_EQ(ReadFile("ERR"), c.err) << c.arguments;
  }
  EXPECT_EQ(ReadFile("b.txt"), "a");
  EXPECT_TRUE(ReadFile("A.TXT"));
}

}  // namespace
}  // namespace dlcount
