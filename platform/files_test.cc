/*
 * Checks the file classes and DeleteFiles against real files, by the bytes, directory entries and
 * failure messages they leave. Tests prepare files with the fixture's helpers, act through
 * OutputFile, InputFile, RecordFile or DeleteFiles, and then look at the directory again through
 * the helpers. Expected errors go through FailureText, which turns a thrown Failure into a string
 * that is compared whole, so a change of wording breaks tests here. Some errors are real, from a
 * full tmpfs or a lowered file size limit; others are armed with ArmFault just before the action
 * that should meet them.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/fault.h"
#include "platform/test_dir.h"

namespace dlcount {
namespace {

class FilesTest : public TempDirTest {};

// The failure's one line, or "" when `action` did not fail.
std::string FailureText(const std::function<void()>& action) {
  // Catches Failure alone: an exception of another type goes on to gtest and fails the test
  // instead of passing for a message.
  try {
    action();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST_F(FilesTest, OutputFileWritesEveryByteAcrossItsBuffer) {
  WriteFile("OUT.TXT", std::string(300000, 'x'));  // emptied by Create
  std::string expected;
  OutputFile out = OutputFile::Create("out.txt", "bulletin");
  for (int i = 0; i < 5000; ++i) {
    // Lengths run from 0 to 96, so empty writes occur too. 97 and 26 share no factor, so a pair of
    // length and letter comes back only after 2522 pieces, and a lost or swapped piece shows in
    // the comparison.
    std::string piece(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
    // One write far larger than its neighbours, of a byte above 0x7F, falls between small ones and
    // must keep its place among them.
    if (i == 2500) piece = std::string(150000, '\xDB');
    out.Write(piece);
    expected += piece;
  }
  out.Close();
  EXPECT_EQ(ReadFile("OUT.TXT"), expected);
  // A single entry in the old spelling shows that "out.txt" reached the existing file and made no
  // second one beside it.
  EXPECT_EQ(List(), std::vector<std::string>{"OUT.TXT"});
}

TEST_F(FilesTest, UnwindingWritesWhatIsBuffered) {
  {
    // There is no Close here: the destructor at the end of the block has to write the text out.
    OutputFile out = OutputFile::Create("WORK.D$$", "working copy");
    out.Write("half a listing");
  }
  EXPECT_EQ(ReadFile("WORK.D$$"), "half a listing");
}

TEST_F(FilesTest, InputFileReadsAndMeasures) {
  WriteFile("DL.LOG", "abcdef");
  // The drive prefix is dropped and case is ignored, so this reaches DL.LOG.
  InputFile in = InputFile::Open("C:dl.log", "download log");
  EXPECT_EQ(in.Length(), 6);
  char buffer[4];
  EXPECT_EQ(in.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Six bytes through a buffer of four come as 4, then 2, then 0; a short count is no failure, and
  // 0 marks the end.
  EXPECT_EQ(in.Read(buffer, 4), 2u);
  EXPECT_EQ(in.Read(buffer, 4), 0u);
  in.Close();
}

TEST_F(FilesTest, FailuresNameTheFileAsGivenAndTheReason) {
  EXPECT_EQ(FailureText([] { InputFile::Open("C:\\BBS\\DL.LOG", "download log"); }),
            "cannot open download log C:\\BBS\\DL.LOG: No such file or directory");
  // Two dots make this no short name. The message repeats the caller's spelling, not the host
  // path.
  EXPECT_EQ(FailureText([] { OutputFile::Create("DIR1.LST.d$$", "working copy"); }),
            "cannot create working copy DIR1.LST.d$$: not a valid short file name");
  EXPECT_EQ(FailureText([] { OutputFile::Create("NODIR\\BULL.TXT", "bulletin"); }),
            "cannot create bulletin NODIR\\BULL.TXT: No such file or directory");
  EXPECT_EQ(FailureText([] { InputFile::Open("", "listing"); }),
            "cannot open listing: empty file name");
}

TEST_F(FilesTest, InjectedFaultsFailTheOperationWithTheirErrno) {
  WriteFile("IN.TXT", "data");
  // `text` is the whole message expected, or "" where the action must get by in spite of the
  // fault.
  struct Case {
    FileOp op;
    std::function<void()> action;
    const char* text;
  } cases[] = {
      {FileOp::kOpen, [] { InputFile::Open("IN.TXT", "listing"); },
       "cannot open listing IN.TXT: Permission denied"},
      {FileOp::kRead,
       [] {
         char b[8];
         InputFile::Open("IN.TXT", "listing").Read(b, 8);
       },
       "cannot read listing IN.TXT: Permission denied"},
      {FileOp::kClose, [] { InputFile::Open("IN.TXT", "listing").Close(); },
       "cannot close listing IN.TXT: Permission denied"},
      {FileOp::kWrite,
       [] {
         OutputFile out = OutputFile::Create("OUT.TXT", "bulletin");
         out.Write("x");
         // A single byte may still be in the buffer after Write, so Close belongs to the action:
         // the fault can surface in either call.
         out.Close();
       },
       "cannot write bulletin OUT.TXT: Permission denied"},
      {FileOp::kClose, [] { OutputFile::Create("OUT.TXT", "bulletin").Close(); },
       "cannot close bulletin OUT.TXT: Permission denied"},
      {FileOp::kWrite,
       [] {
         RecordFile file = RecordFile::Open("NAMES.DAT", "tally file");
         file.WriteAt(0, "x");
       },
       "cannot write tally file NAMES.DAT: Permission denied"},
      {FileOp::kRead,
       [] {
         char b[12];
         RecordFile::Open("NAMES.DAT", "tally file").ReadAt(0, b, 12);
       },
       "cannot read tally file NAMES.DAT: Permission denied"},
      {FileOp::kFlush, [] { FileSystemSync().Add("IN.TXT", "listing"); },
       "cannot write listing IN.TXT: Permission denied"},
      // A file that cannot be opened is reached through its directory.
      {FileOp::kOpen, [] { FileSystemSync().Add("IN.TXT", "listing"); }, ""},
      {FileOp::kDelete,
       [] {
         // The armed fault concerns deletes, so this write goes through. CreateNew then has to
         // remove the leftover, and its refusal is reported as a failure to create.
         WriteFile("OUT.D$$", "left by a stopped run");
         OutputFile::CreateNew("OUT.D$$", "working copy");
       },
       "cannot create working copy OUT.D$$: Permission denied"},
  };
  for (const Case& c : cases) {
    ArmFault(c.op, 1, EACCES);
    EXPECT_EQ(FailureText(c.action), c.text);
    // Disarmed after each case, so that a fault the action did not use up cannot hit the next one.
    DisarmFault();
  }
}

TEST_F(FilesTest, RecordFileNeverTruncatesAndReadsShortAtTheEnd) {
  std::string old_run(480, 'o');  // 40 records left by an aborted run
  WriteFile("NAMES.DAT", old_run);
  RecordFile tally = RecordFile::Open("names.DAT", "tally file");
  tally.WriteAt(0, "FOO.ZIP     ");
  // A name of exactly 12 characters fills its record, with no blank or terminator behind it.
  tally.WriteAt(12, "LONGFILENAME");
  char buffer[12];
  EXPECT_EQ(tally.ReadAt(12, buffer, 12), 12u);
  EXPECT_EQ(std::string(buffer, 12), "LONGFILENAME");
  // 480 - 474 leaves 6 bytes. At the end and far beyond it the count is 0, not a failure.
  EXPECT_EQ(tally.ReadAt(474, buffer, 12), 6u);
  EXPECT_EQ(tally.ReadAt(480, buffer, 12), 0u);
  EXPECT_EQ(tally.ReadAt(6000, buffer, 12), 0u);
  tally.Close();
  // The two records replace the first 24 bytes; the other 456 of the old run stay.
  EXPECT_EQ(ReadFile("NAMES.DAT"), "FOO.ZIP     LONGFILENAME" + old_run.substr(24));
}

// On a full disk the record that fails is the first that does not fit.
TEST_F(FilesTest, RecordFileFailsTheRecordThatFindsTheDiskFull) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  MakeDir("DISK");
  if (::mount("tmpfs", "DISK", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs";
  auto records_before_full = [](bool through_record_file) {
    ::unlink("DISK/FILLER");
    ::unlink("DISK/NAMES.DAT");
    // tmpfs hands out whole pages, so the room left is not simply 10000 bytes. With 4 KiB pages
    // the filler takes 14 of 16, leaving 8192 bytes or 682 whole records. The test therefore
    // compares with plain pwrite calls instead of a fixed count.
    WriteFile("DISK/FILLER", std::string(64 * 1024 - 10000, 'f'));
    const std::string record = "FOO.ZIP     ";
    int written = 0;
    if (through_record_file) {
      RecordFile tally = RecordFile::Open("DISK/NAMES.DAT", "tally file");
      try {
        // The count goes up after a WriteAt that returned, so the record that throws is not
        // counted.
        for (;; ++written) tally.WriteAt(12 * written, record);
      } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("No space left on device"), std::string::npos);
      }
    } else {
      int fd = ::open("DISK/NAMES.DAT", O_RDWR | O_CREAT, 0666);
      while (::pwrite(fd, record.data(), 12, 12 * written) == 12) ++written;
      ::close(fd);
    }
    return written;
  };
  int plain = records_before_full(false);
  int through_record_file = records_before_full(true);
  ::umount2("DISK", MNT_DETACH);
  // Without this, two runs that both stopped at their first record would compare equal.
  EXPECT_GT(plain, 0);
  EXPECT_EQ(through_record_file, plain);
}

// Under a file size limit the record that fails is the one that would cross
// it, so the scan stops at that record.
TEST_F(FilesTest, RecordFileFailsTheRecordThatCrossesTheFileSizeLimit) {
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which the
  // message below shows.
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // 683 records end at byte 8196, so the next one finds room for a single byte and pwrite returns
  // 1 instead of 12. Only the soft limit is lowered, so it can be raised again afterwards.
  limit.rlim_cur = 8192 + 5;  // not on a record boundary
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string record = "FOO.ZIP     ";
  int plain = 0;
  int fd = ::open("PLAIN.DAT", O_RDWR | O_CREAT, 0666);
  while (::pwrite(fd, record.data(), 12, 12 * plain) == 12) ++plain;
  ::close(fd);
  int written = 0;
  std::string failure;
  {
    RecordFile tally = RecordFile::Open("NAMES.DAT", "tally file");
    try {
      for (;; ++written) tally.WriteAt(12 * written, record);
    } catch (const Failure& f) {
      failure = f.what();
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written, plain);
  EXPECT_EQ(failure, "cannot write tally file NAMES.DAT: File too large");
  // The part of the failed record that fitted stays in both files; WriteAt does not cut it off
  // again.
  EXPECT_EQ(ReadFile("NAMES.DAT"), ReadFile("PLAIN.DAT"));
}

TEST_F(FilesTest, RecordFileIsCreatedWhenMissing) {
  RecordFile::Open("names.DAT", "tally file").Close();
  EXPECT_EQ(ReadFile("names.DAT"), "");
}

TEST_F(FilesTest, WriteProtectedRecordFileFailsAtTheFirstWrite) {
  WriteFile("NAMES.DAT", "OLDNAME.ZIP ");
  ArmFault(FileOp::kOpen, 1, EACCES);  // as a read-only file would refuse
  // Open does not throw when write access is refused: reading still works, and the refusal is
  // reported by the first WriteAt.
  RecordFile tally = RecordFile::Open("NAMES.DAT", "tally file");
  char buffer[12];
  EXPECT_EQ(tally.ReadAt(0, buffer, 12), 12u);
  EXPECT_EQ(FailureText([&] { tally.WriteAt(0, "NEW.ZIP     "); }),
            "cannot write tally file NAMES.DAT: Permission denied");
  tally.Close();
  EXPECT_EQ(ReadFile("NAMES.DAT"), "OLDNAME.ZIP ");
}

TEST_F(FilesTest, TheTallyFileSpellingsReachOneFile) {
  RecordFile writer = RecordFile::Open("names.DAT", "tally file");
  writer.WriteAt(0, "FOO.ZIP     ");
  writer.Close();
  RecordFile reader = RecordFile::Open("NAMES.DAT", "tally file");
  char buffer[12];
  EXPECT_EQ(reader.ReadAt(0, buffer, 12), 12u);
  reader.Close();
  EXPECT_TRUE(FileExists("Names.Dat"));
  EXPECT_EQ(DeleteFiles("NAMES.DAT", "tally file"), 1);
  // An empty directory shows that none of the spellings had made a file of its own.
  EXPECT_EQ(List(), std::vector<std::string>{});
}

TEST_F(FilesTest, DeleteFilesMatchesWildcardsInAnyCase) {
  for (const char* name : {"A.TMP", "b.tmp", "C.TXT", "NOEXT", ".hidden.tmp"}) WriteFile(name, "x");
  MakeDir("D.TMP");
  MakeDir("SUB");
  WriteFile("SUB/X1.LOG", "x");
  WriteFile("SUB/X22.LOG", "x");
  // A.TMP and b.tmp go; the name with a leading dot and the directory D.TMP are passed over,
  // though both end in the pattern's extension.
  EXPECT_EQ(DeleteFiles("*.Tmp", "file"), 2);
  EXPECT_EQ(List(), (std::vector<std::string>{".hidden.tmp", "C.TXT", "D.TMP", "NOEXT", "SUB"}));
  // `?` stands for one character here: X1.LOG matches and X22.LOG does not.
  EXPECT_EQ(DeleteFiles("c:sub\\x?.log", "file"), 1);
  EXPECT_EQ(List("SUB"), std::vector<std::string>{"X22.LOG"});
  EXPECT_EQ(DeleteFiles("*.*", "file"), 2);  // also the name without an extension
  EXPECT_EQ(List(), (std::vector<std::string>{".hidden.tmp", "D.TMP", "SUB"}));
}

TEST_F(FilesTest, DeletingNothingIsAFailure) {
  MakeDir("DIR1");
  EXPECT_EQ(FailureText([] { DeleteFiles("*.ZIP", "file"); }),
            "cannot delete file *.ZIP: No such file or directory");
  EXPECT_EQ(FailureText([] { DeleteFiles("C:\\BBS\\DL.LOG", "download log"); }),
            "cannot delete download log C:\\BBS\\DL.LOG: No such file or directory");
  // A directory given by its exact name is reported as one, while the wildcard below skips it and
  // so finds nothing.
  EXPECT_EQ(FailureText([] { DeleteFiles("dir1", "file"); }),
            "cannot delete file dir1: Is a directory");
  EXPECT_EQ(FailureText([] { DeleteFiles("DIR*", "file"); }),
            "cannot delete file DIR*: No such file or directory");
  WriteFile("X.TXT", "x");
  ArmFault(FileOp::kDelete, 1, EACCES);
  EXPECT_EQ(FailureText([] { DeleteFiles("x.txt", "file"); }),
            "cannot delete file x.txt: Permission denied");
  EXPECT_TRUE(FileExists("X.TXT"));
}

TEST_F(FilesTest, AFileThisRunHasOpenCannotBeDeleted) {
  WriteFile("NUMBER.TMP", "5");
  InputFile in = InputFile::Open("number.tmp", "scratch number file");
  // POSIX would let an open file be unlinked, so this refusal has to come from the program's own
  // record of what it has open. It ends with Close.
  EXPECT_EQ(FailureText([] { DeleteFiles("number.tmp", "scratch number file"); }),
            "cannot delete scratch number file number.tmp: file is still open");
  in.Close();
  EXPECT_EQ(DeleteFiles("number.tmp", "scratch number file"), 1);
}

}  // namespace
}  // namespace dlcount
