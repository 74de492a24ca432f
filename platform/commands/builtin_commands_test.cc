/*
 * Runs command lines through RunBuiltinCommand in a temporary directory and checks the status, the
 * messages, the bytes left in the files and the list of names. File identities tell a file changed
 * in place or shared from one that was replaced. ArmFault makes a chosen call of one file
 * operation fail, and FailEveryOperation uses it to break a command at each counted call in turn,
 * rebuilding the files before every round.
 */
#include "platform/commands/builtin_commands.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "gtest/gtest.h"
#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "platform/base/os_calls.h"
#include "platform/files/files.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

constexpr const char* kCopied = "        1 file(s) copied\r\n";

class BuiltinCommandTest : public TempDirTest {
 protected:
  // The file's identity: it stays the same when bytes are appended and changes when a new file is
  // renamed over the name. Two names with equal values share one file.
  static uint64_t Inode(const std::string& path) {
    OsFileInfo info;
    EXPECT_EQ(OsStat(path.c_str(), &info), 0) << path;
    return info.file_id;
  }

  // rw-r----- where the host has such modes; returns them as the host has them.
  static unsigned SetMode640(const std::string& path) {
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    OsFileInfo info;
    EXPECT_EQ(OsStat(path.c_str(), &info), 0) << path;
    return info.mode;
  }

  static unsigned ModeOf(const std::string& path) {
    OsFileInfo info;
    EXPECT_EQ(OsStat(path.c_str(), &info), 0) << path;
    return info.mode;
  }
};

TEST_F(BuiltinCommandTest, CopyReplacesTheDestinationKeepingItsMode) {
  WriteFile("DIR1.D$$", "new listing\r\n");
  WriteFile("DIR1", "old listing\r\n");
  const unsigned mode = SetMode640("DIR1");
  CommandResult result = RunBuiltinCommand("copy dir1.d$$ Dir1");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console_text, kCopied);
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
  EXPECT_EQ(ReadFile("DIR1.D$$"), "new listing\r\n");
  EXPECT_EQ(ModeOf("DIR1"), mode);
  EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"}));  // no stray file
}

TEST_F(BuiltinCommandTest, CopyConcatenatesIntoAThirdFile) {
  WriteFile("A.TXT", "aaa");
  WriteFile("B.TXT", "bbb");
  EXPECT_EQ(RunBuiltinCommand("COPY A.TXT + b.txt C.TXT").status, 0);
  EXPECT_EQ(ReadFile("C.TXT"), "aaabbb");
  EXPECT_EQ(ReadFile("A.TXT"), "aaa");
  EXPECT_EQ(ReadFile("B.TXT"), "bbb");
}

TEST_F(BuiltinCommandTest, CopyAppendsToTheFirstSourceInPlace) {
  MakeDir("LOGS");
  MakeDir("BBS");
  WriteFile("LOGS/DL.ARC", "old record\r\n");
  WriteFile("BBS/DL.LOG", "new record\r\n");
  uint64_t before = Inode("LOGS/DL.ARC");
  // The destination spells the first source in another case, and both must be seen as one file for
  // the append to happen in place. The names after C: have no leading backslash, so they resolve
  // from the current directory.
  CommandResult result =
      RunBuiltinCommand("COPY C:LOGS\\DL.ARC+C:BBS\\DL.LOG c:logs\\dl.arc > nul");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(ReadFile("LOGS/DL.ARC"), "old record\r\nnew record\r\n");
  // A copy through a temporary file would give the same bytes but another identity.
  EXPECT_EQ(Inode("LOGS/DL.ARC"), before);
  EXPECT_EQ(ReadFile("BBS/DL.LOG"), "new record\r\n");
}

TEST_F(BuiltinCommandTest, TheFirstArchiveCommandCreatesTheArchive) {
  WriteFile("DL.LOG", "first record\r\n");
  // DL.ARC does not exist yet: as a missing source it is left out while DL.LOG exists, and as the
  // destination it is created.
  EXPECT_EQ(RunBuiltinCommand("COPY DL.ARC+DL.LOG DL.ARC > nul").status, 0);
  EXPECT_EQ(ReadFile("DL.ARC"), "first record\r\n");
}

TEST_F(BuiltinCommandTest, CopyWithNoSourceFailsAndCreatesNothing) {
  CommandResult result = RunBuiltinCommand("COPY DL.ARC+DL.LOG DL.ARC");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "cannot open file DL.ARC: No such file or directory\r\n");
  EXPECT_EQ(List(), std::vector<std::string>{});
}

// A write that fails half-way through the log leaves the archive exactly as
// it was, and the log untouched.
TEST_F(BuiltinCommandTest, FailedAppendCutsTheArchiveBackToItsOldLength) {
  std::string log(100 * 1024, 'L');  // two chunks: the second write fails
  WriteFile("DL.ARC", "old archive\r\n");
  WriteFile("DL.LOG", log);
  // The first write succeeds, so part of the log is already in the archive when the second fails;
  // the old content below therefore shows that the cut was made.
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
  // The two arrays below are indexed by the enum's value, so these seven operations must have the
  // values 0 to 6.
  const FileOp ops[] = {FileOp::kOpen,  FileOp::kRead,   FileOp::kWrite, FileOp::kFlush,
                        FileOp::kClose, FileOp::kRename, FileOp::kDelete};
  prepare();
  long counts[7];
  // The counters run on across commands, so the clean run's calls are the difference: 5 before and
  // 8 after gives 3 calls, and three rounds with k from 1 to 3. Reading them after prepare leaves
  // its own file work out.
  for (FileOp op : ops) counts[static_cast<int>(op)] = FileOpCount(op);
  // The call counts mean something only if this fault-free run succeeds. ASSERT leaves just this
  // helper, not the test that called it.
  ASSERT_EQ(RunBuiltinCommand(command, options).status, 0) << command;
  // A faulted run must end with the same names as this successful one, so a leftover temporary
  // file shows up as a difference.
  std::vector<std::string> clean_listing = TempDirTest::List();
  long calls[7];
  for (FileOp op : ops)
    calls[static_cast<int>(op)] = FileOpCount(op) - counts[static_cast<int>(op)];
  int faults = 0;
  for (FileOp op : ops) {
    for (long k = 1; k <= calls[static_cast<int>(op)]; ++k) {
      prepare();
      ArmFault(op, k, EIO);
      CommandResult result = RunBuiltinCommand(command, options);
      // A fault the command did not reach must not hit the file reads of the checks below.
      DisarmFault();
      ++faults;
      std::string where = command + " with op " + std::to_string(static_cast<int>(op)) +
                          " failing at call " + std::to_string(k);
      std::optional<std::string> content = TempDirTest::ReadFile(dest);
      bool is_new = content == new_dest;
      EXPECT_TRUE(is_new || content == old_dest) << where;
      // The check goes one way: old content demands status 1, while new content may come with
      // either status, because a call can fail after the new bytes are in place.
      if (!is_new) {
        EXPECT_EQ(result.status, 1) << where;
      }
      if (result.status == 1) {
        // The first CR LF must also be the last two bytes, so the message is exactly one line.
        // Empty text fails too: find gives npos, which differs from 0 - 2 in size_t.
        EXPECT_EQ(result.console_text.find("\r\n"), result.console_text.size() - 2) << where;
        EXPECT_NE(result.console_text.find("Input/output error"), std::string::npos) << where;
      } else {
        EXPECT_EQ(result.console_text, kCopied) << where;
      }
      EXPECT_EQ(TempDirTest::List(), clean_listing) << where;
    }
  }
  // Guards against an empty pass: if no calls were counted, the loops would check nothing.
  EXPECT_GE(faults, least_faults);
}

TEST_F(BuiltinCommandTest, PlainCopyIsOldOrNewUnderEveryFault) {
  std::string listing(70 * 1024, 'n');
  FailEveryOperation("copy DIR1.D$$ DIR1", "DIR1", "old", listing, [&] {
    WriteFile("DIR1", "old");
    WriteFile("DIR1.D$$", listing);
  });
}

TEST_F(BuiltinCommandTest, ScratchCopyIsOldOrNewUnderEveryFault) {
  std::string listing(70 * 1024, 'n');
  FailEveryOperation(
      "copy DIR1.D$$ DIR1", "DIR1", "old", listing,
      [&] {
        // A clean run leaves the two names on one file: make two again.
        std::filesystem::remove("DIR1");
        std::filesystem::remove("DIR1.D$$");
        WriteFile("DIR1", "old");
        WriteFile("DIR1.D$$", listing);
      },
      CommandOptions{.scratch_source = true}, /*least_faults=*/3);  // open, link, rename
}

// The listing takes the working copy's file instead of a copy of its bytes;
// a working copy made anew afterwards (as every pass makes it) leaves the
// listing alone, even where a stopped run left the two names sharing one file.
TEST_F(BuiltinCommandTest, ScratchCopySharesTheFileAndANewWorkingCopyLeavesItAlone) {
  WriteFile("DIR1.D$$", "new listing\r\n");
  WriteFile("DIR1", "old listing\r\n");
  const unsigned mode = SetMode640("DIR1");
  CommandResult result =
      RunBuiltinCommand("copy DIR1.D$$ DIR1 > nul", CommandOptions{.scratch_source = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
  EXPECT_EQ(Inode("DIR1"), Inode("DIR1.D$$"));
  EXPECT_EQ(ModeOf("DIR1"), mode);
  EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"}));

  // CreateNew must put a new file under this name: writing into the existing one would change DIR1
  // too, since both names still lead to it.
  OutputFile next = OutputFile::CreateNew("DIR1.D$$", "working copy", "DIR1");
  next.Write("next run");
  next.Close();
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
  EXPECT_EQ(ReadFile("DIR1.D$$"), "next run");
  EXPECT_EQ(RunBuiltinCommand("del DIR1.D$$").status, 0);
  EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n");
}

// Where the file system has no second names the listing gets a copy of the
// bytes instead.
TEST_F(BuiltinCommandTest, ScratchCopyFallsBackToCopyingWithoutLinks) {
  for (int error : {EPERM, EXDEV, EMLINK, EOPNOTSUPP, ENOSYS}) {
    std::filesystem::remove("DIR1");
    std::filesystem::remove("DIR1.D$$");
    WriteFile("DIR1.D$$", "new listing\r\n");
    WriteFile("DIR1", "old listing\r\n");
    // The link counts as a kRename call, so failing the first one refuses the link and lets the
    // later rename of the copied file go through.
    ArmFault(FileOp::kRename, 1, error);  // the link is the first
    CommandResult result =
        RunBuiltinCommand("copy DIR1.D$$ DIR1 > nul", CommandOptions{.scratch_source = true});
    DisarmFault();
    EXPECT_EQ(result.status, 0) << error << ": " << result.failure_reason;
    EXPECT_EQ(ReadFile("DIR1"), "new listing\r\n") << error;
    EXPECT_NE(Inode("DIR1"), Inode("DIR1.D$$")) << error;
    EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"})) << error;
  }
}

TEST_F(BuiltinCommandTest, AppendIsOldOrWholeUnderEveryFault) {
  std::string log(70 * 1024, 'L');
  // Here there is no rename to make the change whole: bytes already added must be taken out of
  // DL.ARC itself. Either all 71680 bytes of the log follow the old five, or none do.
  FailEveryOperation("COPY DL.ARC+DL.LOG DL.ARC", "DL.ARC", "old\r\n", "old\r\n" + log, [&] {
    WriteFile("DL.ARC", "old\r\n");
    WriteFile("DL.LOG", log);
  });
}

TEST_F(BuiltinCommandTest, DelDeletesMatchesAndFailsOnNothing) {
  WriteFile("DIR1.D$$", "x");
  WriteFile("DIR2.d$$", "x");
  WriteFile("names.DAT", "x");
  // Matching ignores case, so DIR2.d$$ goes as well, while names.DAT stays for the next command.
  CommandResult result = RunBuiltinCommand("del *.D$$");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(RunBuiltinCommand("DEL NAMES.DAT").status, 0);
  EXPECT_EQ(List(), std::vector<std::string>{});
  result = RunBuiltinCommand("Del *.d$$");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "cannot delete file *.d$$: No such file or directory\r\n");
}

TEST_F(BuiltinCommandTest, RedirectionSendsMessagesAway) {
  CommandResult result = RunBuiltinCommand("DEL NONE.TXT > NUL");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "");
  result = RunBuiltinCommand("DEL NONE.TXT>out.txt");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text, "");
  EXPECT_EQ(ReadFile("out.txt"), "cannot delete file NONE.TXT: No such file or directory\r\n");
  // A redirection file that cannot be created: the command does not run.
  WriteFile("KEEP.TXT", "x");
  // The name has twelve characters before the dot, where a short name allows eight. The
  // redirection itself failed, so the message comes back in console_text.
  result = RunBuiltinCommand("DEL KEEP.TXT > LONGFILENAME.TXT");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console_text,
            "cannot create file LONGFILENAME.TXT: not a valid short file name\r\n");
  EXPECT_TRUE(ReadFile("KEEP.TXT"));
}

TEST_F(BuiltinCommandTest, RefusalsGiveOneLineNamingTheProblem) {
  WriteFile("A.TXT", "a");
  // Messages stand here without the CR LF that the loop adds. They show names as typed, but with
  // the spaces around a plus sign dropped: A.TXT+ +B.TXT becomes A.TXT++B.TXT, whose middle name
  // is empty.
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
  EXPECT_EQ(List(), std::vector<std::string>{"A.TXT"});
  // A blank line is no command and counts as success.
  EXPECT_EQ(RunBuiltinCommand("   ").status, 0);
}

}  // namespace
}  // namespace dlcount
