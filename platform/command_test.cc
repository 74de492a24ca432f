/*
 * Tests commands at three levels, on real files in a test directory. The CommandTest cases call
 * mostly the built-in interpreter and look at contents, modes, inodes and the directory listing
 * afterwards. FailEveryOperation() repeats a command with one file operation failing at a time.
 * The ComspecTest cases point COMSPEC at scripts, at unusable programs and at dlcmd, and check
 * what crosses the process boundary.
 */
#include "platform/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/fault.h"
#include "platform/files.h"
#include "platform/test_dir.h"

namespace dlcount {
namespace {

// Compared as a whole, so the leading blanks and the CR LF are part of what is tested.
constexpr const char* kCopied = "        1 file(s) copied\r\n";

class CommandTest : public TempDirTest {
 protected:
  // Equal inode numbers within the test directory mean one file: this tells writing in place, or
  // sharing, from replacing.
  static ino_t Inode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }
};

// The command spells both names in another case than the disk does. The destination is replaced by
// a new file, so its mode has to be carried over.
TEST_F(CommandTest, CopyReplacesTheDestinationKeepingItsMode) {
  WriteFile("DIR1.D$$", "new listing\r\n");
  WriteFile("DIR1", "old listing\r\n");
  ASSERT_EQ(::chmod("DIR1", 0640), 0);
  CommandResult result = RunBuiltinCommand("copy dir1.d$$ Dir1");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console_text, kCopied);
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
  EXPECT_EQ(ReadFile("DIR1.D$$"), "new listing\r\n");
  struct stat st;
  ASSERT_EQ(::stat("DIR1", &st), 0);
  // The mask drops the file type bits and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"}));  // no stray file
}

// The destination is neither source, so this goes through a replacement and not through the append
// in place. The blanks around the plus must not split the source list.
TEST_F(CommandTest, CopyConcatenatesIntoAThirdFile) {
  WriteFile("A.TXT", "aaa");
  WriteFile("B.TXT", "bbb");
  EXPECT_EQ(RunBuiltinCommand("COPY A.TXT + b.txt C.TXT").status, 0);
  EXPECT_EQ(ReadFile("C.TXT"), "aaabbb");
  EXPECT_EQ(ReadFile("A.TXT"), "aaa");
  EXPECT_EQ(ReadFile("B.TXT"), "bbb");
}

// The destination is spelled differently from the first source, so the two must be recognized as
// one file by device and file id, not by name.
TEST_F(CommandTest, CopyAppendsToTheFirstSourceInPlace) {
  MakeDir("LOGS");
  MakeDir("BBS");
  WriteFile("LOGS/DL.ARC", "old record\r\n");
  WriteFile("BBS/DL.LOG", "new record\r\n");
  ino_t before = Inode("LOGS/DL.ARC");
  CommandResult result =
      RunBuiltinCommand("COPY C:LOGS\\DL.ARC+C:BBS\\DL.LOG c:logs\\dl.arc > nul");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(ReadFile("LOGS/DL.ARC"), "old record\r\nnew record\r\n");
  // The same inode shows that the archive grew in place and was not replaced.
  EXPECT_EQ(Inode("LOGS/DL.ARC"), before);
  EXPECT_EQ(ReadFile("BBS/DL.LOG"), "new record\r\n");
}

// The missing archive is left out because the log exists. With no destination to append to, the
// archive is then made as a new file from the log alone.
TEST_F(CommandTest, TheFirstArchiveCommandCreatesTheArchive) {
  WriteFile("DL.LOG", "first record\r\n");
  EXPECT_EQ(RunBuiltinCommand("COPY DL.ARC+DL.LOG DL.ARC > nul").status, 0);
  EXPECT_EQ(ReadFile("DL.ARC"), "first record\r\n");
}

TEST_F(CommandTest, CopyWithNoSourceFailsAndCreatesNothing) {
  CommandResult result = RunBuiltinCommand("COPY DL.ARC+DL.LOG DL.ARC");
  EXPECT_EQ(result.status, 1);
  // When no source exists, the message names the first one.
  EXPECT_EQ(result.console_text, "cannot open file DL.ARC: No such file or directory\r\n");
  EXPECT_EQ(List(), std::vector<std::string>{});
}

// A write that fails half-way through the log leaves the archive exactly as
// it was, and the log untouched.
TEST_F(CommandTest, FailedAppendCutsTheArchiveBackToItsOldLength) {
  std::string log(100 * 1024, 'L');  // two chunks: the second write fails
  WriteFile("DL.ARC", "old archive\r\n");
  WriteFile("DL.LOG", log);
  // The first write has already reached the archive when this one fails, so the old content can
  // come back only by cutting the file.
  ArmFault(FileOp::kWrite, 2, ENOSPC);
  CommandResult result = RunBuiltinCommand("COPY DL.ARC+DL.LOG DL.ARC");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "cannot write file DL.ARC: No space left on device\r\n");
  EXPECT_EQ(ReadFile("DL.ARC"), "old archive\r\n");
  EXPECT_EQ(ReadFile("DL.LOG"), log);
}

// Every operation of a command, failed in turn: the destination is always
// its old or its whole new content, sources are untouched, nothing is left
// behind, and the status tells failure from success.
void FailEveryOperation(const std::string& command, const std::string& dest,
                        const std::string& old_dest, const std::string& new_dest,
                        const std::function<void()>& prepare, CommandOptions options = {},
                        int least_faults = 9) {
  const FileOp ops[] = {FileOp::kOpen,  FileOp::kRead,   FileOp::kWrite, FileOp::kFlush,
                        FileOp::kClose, FileOp::kRename, FileOp::kDelete};
  prepare();
  // Indexed by the numeric value of the FileOp, so the values of the operations above must stay
  // below 7.
  long counts[7];
  // Taken after prepare(), so the setup's own operations are left out of the count.
  for (FileOp op : ops) counts[static_cast<int>(op)] = FileOpCount(op);
  ASSERT_EQ(RunBuiltinCommand(command, options).status, 0) << command;
  std::vector<std::string> clean_listing = TempDirTest::List();
  long calls[7];
  // The counters run on from earlier work; the difference is what one clean run of the command
  // uses, and so how many faults there are to try.
  for (FileOp op : ops) calls[static_cast<int>(op)] = FileOpCount(op) - counts[static_cast<int>(op)];
  int faults = 0;
  for (FileOp op : ops) {
    for (long k = 1; k <= calls[static_cast<int>(op)]; ++k) {
      // Files are set up anew before the fault is armed: the last run may have changed them, and
      // the fault must strike the command, not the setup.
      prepare();
      ArmFault(op, k, EIO);
      CommandResult result = RunBuiltinCommand(command, options);
      // Disarmed before the checks, so that a fault still waiting cannot hit them or the next
      // setup.
      DisarmFault();
      ++faults;
      std::string where = command + " with op " + std::to_string(static_cast<int>(op)) +
                          " failing at call " + std::to_string(k);
      // A destination that has vanished gives an empty optional, which equals neither content and
      // so fails the check below.
      std::optional<std::string> content = TempDirTest::ReadFile(dest);
      bool is_new = content == new_dest;
      EXPECT_TRUE(is_new || content == old_dest) << where;
      // Old content must come with status 1. New content may come with either status, since an
      // operation can fail after the destination has its new bytes.
      if (!is_new) {
        EXPECT_EQ(result.status, 1) << where;
      }
      if (result.status == 1) {
        // The first CR LF must also be the last two characters, so the message is exactly one
        // line: "abc\r\n" has it at 3, and its size is 5.
        EXPECT_EQ(result.console_text.find("\r\n"), result.console_text.size() - 2) << where;
        EXPECT_NE(result.console_text.find("Input/output error"), std::string::npos) << where;
      } else {
        EXPECT_EQ(result.console_text, kCopied) << where;
      }
      // The names must be those a clean run leaves, which catches a temporary file left behind.
      EXPECT_EQ(TempDirTest::List(), clean_listing) << where;
    }
  }
  // Keeps the test from passing for nothing: if no operations were counted, the loops above would
  // try no fault at all.
  EXPECT_GE(faults, least_faults);
}

// With default options the bytes are copied to a temporary file and renamed into place. Both files
// are written back each time, as a run that succeeds leaves the listing in DIR1.
TEST_F(CommandTest, PlainCopyIsOldOrNewUnderEveryFault) {
  std::string listing(70 * 1024, 'n');
  FailEveryOperation("copy DIR1.D$$ DIR1", "DIR1", "old", listing, [&] {
    WriteFile("DIR1", "old");
    WriteFile("DIR1.D$$", listing);
  });
}

// Sharing the file copies no bytes, so fewer operations can fail here than in a plain copy.
TEST_F(CommandTest, ScratchCopyIsOldOrNewUnderEveryFault) {
  std::string listing(70 * 1024, 'n');
  FailEveryOperation(
      "copy DIR1.D$$ DIR1", "DIR1", "old", listing,
      [&] {
        // A clean run leaves the two names on one file: make two again.
        ::unlink("DIR1");
        ::unlink("DIR1.D$$");
        WriteFile("DIR1", "old");
        WriteFile("DIR1.D$$", listing);
      },
      CommandOptions{.scratch_source = true}, /*least_faults=*/3);  // open, link, rename
}

// The listing takes the working copy's file instead of a copy of its bytes;
// a working copy made anew afterwards (as every pass makes it) leaves the
// listing alone, even where a stopped run left the two names sharing one file.
TEST_F(CommandTest, ScratchCopySharesTheFileAndANewWorkingCopyLeavesItAlone) {
  WriteFile("DIR1.D$$", "new listing\r\n");
  WriteFile("DIR1", "old listing\r\n");
  ASSERT_EQ(::chmod("DIR1", 0640), 0);
  CommandResult result =
      RunBuiltinCommand("copy DIR1.D$$ DIR1 > nul", CommandOptions{.scratch_source = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
  // One inode under both names: the listing took the file itself.
  EXPECT_EQ(Inode("DIR1"), Inode("DIR1.D$$"));
  struct stat st;
  ASSERT_EQ(::stat("DIR1", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"}));

  // CreateNew must put a new file under this name. Writing into the existing one would change DIR1
  // as well, since both names still reach it.
  OutputFile next = OutputFile::CreateNew("DIR1.D$$", "working copy");
  next.Write("next run");
  next.Close();
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
  EXPECT_EQ(ReadFile("DIR1.D$$"), "next run");
  // Deleting one name leaves the file alive under the other.
  EXPECT_EQ(RunBuiltinCommand("del DIR1.D$$").status, 0);
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
}

// Where the file system has no second names the listing gets a copy of the
// bytes instead.
TEST_F(CommandTest, ScratchCopyFallsBackToCopyingWithoutLinks) {
  // These are the errors that must lead to a copy instead of a failed command. The names are
  // removed first in each round, so that none inherits a shared file.
  for (int error : {EPERM, EXDEV, EMLINK, EOPNOTSUPP, ENOSYS}) {
    ::unlink("DIR1");
    ::unlink("DIR1.D$$");
    WriteFile("DIR1.D$$", "new listing\r\n");
    WriteFile("DIR1", "old listing\r\n");
    // A link counts as a rename operation. Only call 1 fails, so the rename that puts the copied
    // bytes in place still works.
    ArmFault(FileOp::kRename, 1, error);  // the link is the first
    CommandResult result =
        RunBuiltinCommand("copy DIR1.D$$ DIR1 > nul", CommandOptions{.scratch_source = true});
    DisarmFault();
    EXPECT_EQ(result.status, 0) << error << ": " << result.failure_reason;
    EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n") << error;
    // Different inodes prove that the bytes were copied.
    EXPECT_NE(Inode("DIR1"), Inode("DIR1.D$$")) << error;
    EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"})) << error;
  }
}

TEST_F(CommandTest, SeparatingGivesANameAFileOfItsOwn) {
  WriteFile("DIR1", "listing\r\n");
  ASSERT_EQ(::chmod("DIR1", 0640), 0);
  // Makes the state under test: two names on one file, with a link count of 2.
  ASSERT_EQ(::link("DIR1", "DIR1.D$$"), 0);
  SeparateFromOtherNames("dir1.d$$");
  struct stat listing, copy;
  ASSERT_EQ(::stat("DIR1", &listing), 0);
  ASSERT_EQ(::stat("DIR1.D$$", &copy), 0);
  EXPECT_NE(listing.st_ino, copy.st_ino);
  // The count is back to 1 because DIR1.D$$ was renamed over, while DIR1 kept the original file.
  EXPECT_EQ(listing.st_nlink, 1u);
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile("DIR1.D$$"), "listing\r\n");
  EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"}));
  // A name with no other is left as it is.
  SeparateFromOtherNames("DIR1.D$$");
  struct stat again;
  ASSERT_EQ(::stat("DIR1.D$$", &again), 0);
  // An unchanged inode shows that no new file was made.
  EXPECT_EQ(again.st_ino, copy.st_ino);
}

// The archive is both source and destination, so a success makes it longer; prepare() brings it
// back to its old content before the next fault.
TEST_F(CommandTest, AppendIsOldOrWholeUnderEveryFault) {
  std::string log(70 * 1024, 'L');
  FailEveryOperation("COPY DL.ARC+DL.LOG DL.ARC", "DL.ARC", "old\r\n", "old\r\n" + log, [&] {
    WriteFile("DL.ARC", "old\r\n");
    WriteFile("DL.LOG", log);
  });
}

// The pattern and the plain name both match in any case. DEL says nothing on success, and its
// error repeats the name as it was typed, not as the disk has it.
TEST_F(CommandTest, DelDeletesMatchesAndFailsOnNothing) {
  WriteFile("DIR1.D$$", "x");
  WriteFile("DIR2.d$$", "x");
  WriteFile("names.DAT", "x");
  CommandResult result = RunBuiltinCommand("del *.D$$");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(RunBuiltinCommand("DEL NAMES.DAT").status, 0);
  EXPECT_EQ(List(), std::vector<std::string>{});
  result = RunBuiltinCommand("Del *.d$$");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "cannot delete file *.d$$: No such file or directory\r\n");
}

TEST_F(CommandTest, RedirectionSendsMessagesAway) {
  CommandResult result = RunBuiltinCommand("DEL NONE.TXT > NUL");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "");
  // The arrow needs no blanks around it: the line is cut at the first '>'.
  result = RunBuiltinCommand("DEL NONE.TXT>out.txt");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(ReadFile("out.txt"), "cannot delete file NONE.TXT: No such file or directory\r\n");
  // A redirection file that cannot be created: the command does not run.
  WriteFile("KEEP.TXT", "x");
  // The redirection file is created before the command runs, so a bad name stops the deletion.
  // With nowhere else to go, the message comes back as console text.
  result = RunBuiltinCommand("DEL KEEP.TXT > LONGFILENAME.TXT");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text,
            "cannot create file LONGFILENAME.TXT: not a valid short file name\r\n");
  EXPECT_TRUE(ReadFile("KEEP.TXT"));
}

TEST_F(CommandTest, RefusalsGiveOneLineNamingTheProblem) {
  WriteFile("A.TXT", "a");
  // Names in the messages stand as typed, save that blanks around a plus are dropped first:
  // "A.TXT+ +B.TXT" is reported as A.TXT++B.TXT.
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"FORMAT C:", "unknown command FORMAT"},
      {"COPY A.TXT", "cannot copy: a source and a destination are required"},
      {"COPY A.TXT B.TXT C.TXT", "cannot copy C.TXT: too many parameters"},
      {"COPY A.TXT+ +B.TXT C.TXT", "cannot copy A.TXT++B.TXT: a source name is empty"},
      {"COPY A.TXT DIR1.LST.d$$", "cannot create file DIR1.LST.d$$: not a valid short file name"},
      {"COPY a.txt A.TXT", "cannot copy file a.txt: the file cannot be copied onto itself"},
      {"COPY A.TXT NODIR\\B.TXT", "cannot create file NODIR\\B.TXT: No such file or directory"},
      {"DEL", "cannot delete: a file name is required"},
      {"DEL A.TXT B.TXT", "cannot delete B.TXT: too many parameters"},
      {"DEL A.TXT >", "cannot redirect output: no file named"},
  };
  for (const Case& c : cases) {
    CommandResult result = RunBuiltinCommand(c.line);
    EXPECT_EQ(result.status, 1) << c.line;
    EXPECT_EQ(result.console_text, std::string(c.message) + "\r\n") << c.line;
  }
  // None of the refused lines may have created or deleted anything.
  EXPECT_EQ(List(), std::vector<std::string>{"A.TXT"});
  // A blank line is no command and counts as success.
  EXPECT_EQ(RunBuiltinCommand("   ").status, 0);
}

TEST_F(CommandTest, LinesOver124CharactersAreRefusedBeforeRunning) {
  WriteFile("A", "a");
  std::string line = "COPY A B";
  // Padding with blanks reaches exactly the limit without changing the command; one more character
  // below must be refused.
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
  // The refusal must come before the copy, so no C exists.
  EXPECT_FALSE(ReadFile("C"));
}

class ComspecTest : public CommandTest {
 protected:
  // ExecuteCommand reads COMSPEC at each call, so a new value counts from the next command on.
  void UseInterpreter(const std::string& program) {
    ASSERT_EQ(::setenv("COMSPEC", program.c_str(), 1), 0);
  }
  // The script is started directly, so it needs both the "#!" line and the execute permission.
  void WriteScript(const std::string& name, const std::string& body) {
    WriteFile(name, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(name.c_str(), 0755), 0);
  }
};

TEST_F(ComspecTest, StartsTheInterpreterDirectlyWithSlashCAndTheLine) {
  // Each argument is printed in its own brackets, which shows where one ends and the next begins.
  // The marker variable shows that the environment is passed on, and the 3 that the exit status
  // comes back unchanged.
  WriteScript("SHOW", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > ARGS.TXT\n"
                      "printf '%s\\n' \"$DLCOUNT_MARK\" >> ARGS.TXT\nexit 3\n");
  ::setenv("DLCOUNT_MARK", "same environment", 1);
  UseInterpreter(dir() + "/SHOW");
  // No shell in between: the redirection and the plus reach the interpreter.
  CommandResult result = ExecuteCommand("COPY A+B C > nul");
  ::unsetenv("DLCOUNT_MARK");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(ReadFile("ARGS.TXT"), "[/C]\n[COPY A+B C > nul]\nsame environment\n");
  // A shell in between would have taken "> nul" as a redirection and made this file.
  EXPECT_FALSE(ReadFile("nul"));
}

TEST_F(ComspecTest, AKilledInterpreterIsAFailedCommand) {
  // In the script $$ is the shell's own process id, so the interpreter kills itself with signal 9
  // and the status is 137.
  WriteScript("DIE", "kill -KILL $$\n");
  UseInterpreter(dir() + "/DIE");
  EXPECT_EQ(ExecuteCommand("DEL X").status, 128 + 9);
}

TEST_F(ComspecTest, AnInterpreterThatCannotStartIsAFailure) {
  WriteFile("TEXT.TXT", "not a program\n");
  // The execute permission gets the file past the access check, so the start fails on its content,
  // which is neither a binary nor a "#!" script.
  ASSERT_EQ(::chmod("TEXT.TXT", 0755), 0);
  const std::string missing = dir() + "/NOSUCH/COMMAND.COM";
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
      EXPECT_EQ(failure.doing(), "cannot start command interpreter") << c.comspec;
      // The failure carries the value of COMSPEC as written, also for the bare name that is
      // searched in PATH.
      EXPECT_EQ(failure.path(), c.comspec);
      EXPECT_EQ(failure.reason(), c.reason) << c.comspec;
    }
  }
}

// dlcmd is built beside the test binaries.
std::string DlcmdPath() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the string is built from the length it returned.
  std::string path(self, static_cast<size_t>(n));
  // The part after the last slash is swapped: /x/command_test becomes /x/dlcmd. An empty result
  // tells the callers to skip.
  path = path.substr(0, path.rfind('/')) + "/dlcmd";
  return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

TEST_F(ComspecTest, DlcmdServesAsTheInterpreter) {
  std::string dlcmd = DlcmdPath();
  if (dlcmd.empty()) GTEST_SKIP() << "dlcmd is not built";
  UseInterpreter(dlcmd);
  WriteFile("DL.ARC", "old\r\n");
  WriteFile("DL.LOG", "new\r\n");
  EXPECT_EQ(ExecuteCommand("COPY DL.ARC+DL.LOG dl.arc > nul").status, 0);
  EXPECT_EQ(ReadFile("DL.ARC"), "old\r\nnew\r\n");
  EXPECT_EQ(ExecuteCommand("del dl.log > NUL").status, 0);
  // The log is already gone, so this 1 shows that a failure in the child reaches the caller even
  // with its message discarded.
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
      {"", 1, "", "usage: dlcmd /C <command line>\n"},
      {"/K DEL A.TXT", 1, "", "usage: dlcmd /C <command line>\n"},
  };
  for (const Case& c : cases) {
    // Run through a shell here, unlike in ExecuteCommand, so that the two output streams land in
    // separate files.
    std::string shell_line = dlcmd + " " + c.arguments + " >OUT 2>ERR";
    int status = std::system(shell_line.c_str());
    // std::system returns a wait status, which has to be decoded before the exit code can be
    // compared.
    ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
    EXPECT_EQ(ReadFile("OUT"), c.out) << c.arguments;
    EXPECT_EQ(ReadFile("ERR"), c.err) << c.arguments;
  }
  EXPECT_EQ(ReadFile("b.txt"), "a");
  // The /K line named this file in a DEL; it is still there because a refused switch runs nothing.
  EXPECT_TRUE(ReadFile("A.TXT"));
}

}  // namespace
}  // namespace dlcount
