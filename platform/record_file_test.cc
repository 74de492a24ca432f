/*
 * Tests a file of 12-byte records read and written at byte offsets: old contents kept, short reads
 * at the end, and the exact record at which a full disk, a size limit or a refused open stops the
 * writing. The two limit tests send the same records through plain pwrite() first and take its
 * count as the expected one. The rest check that a name's upper or lower case does not matter when
 * a file is already there.
 */
#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/fault.h"
#include "platform/test_dir.h"
#include "platform/wildcard_delete.h"

namespace dlcount {
namespace {

class RecordFileTest : public TempDirTest {};

TEST_F(RecordFileTest, NeverTruncatesAndReadsShortAtTheEnd) {
  std::string old_run(480, 'o');  // 40 records left by an aborted run
  WriteFile("NAMES.DAT", old_run);
  RecordFile tally = RecordFile::Open("names.DAT", "tally file");
  tally.WriteAt(0, "FOO.ZIP     ");
  tally.WriteAt(12, "LONGFILENAME");
  char buffer[12];
  EXPECT_EQ(tally.ReadAt(12, buffer, 12), 12u);
  EXPECT_EQ(std::string(buffer, 12), "LONGFILENAME");
  // Only 6 of the 480 bytes lie from 474 on, so the read is cut to 6; at 480 and beyond it gives 0
  // and does not fail.
  EXPECT_EQ(tally.ReadAt(474, buffer, 12), 6u);
  EXPECT_EQ(tally.ReadAt(480, buffer, 12), 0u);
  EXPECT_EQ(tally.ReadAt(6000, buffer, 12), 0u);
  tally.Close();
  EXPECT_EQ(ReadFile("NAMES.DAT"), "FOO.ZIP     LONGFILENAME" + old_run.substr(24));
}

// On a full disk the record that fails is the first that does not fit.
TEST_F(RecordFileTest, FailsTheRecordThatFindsTheDiskFull) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  MakeDir("DISK");
  if (::mount("tmpfs", "DISK", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs";
  auto records_before_full = [](bool through_record_file) {
    ::unlink("DISK/FILLER");
    ::unlink("DISK/NAMES.DAT");
    // With 4 KiB pages the disk has 16; the filler's 55536 bytes take 14. That leaves 8192 bytes,
    // or 682 whole records (8184 bytes), and the next record finds room for 8 bytes.
    WriteFile("DISK/FILLER", std::string(64 * 1024 - 10000, 'f'));
    const std::string record = "FOO.ZIP     ";
    int written = 0;
    if (through_record_file) {
      RecordFile tally = RecordFile::Open("DISK/NAMES.DAT", "tally file");
      try {
        // Only the Failure ends this loop, and it skips the increment, so the count holds whole
        // records alone.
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
  // Had the plain file not opened, two counts of 0 could still agree.
  EXPECT_GT(plain, 0);
  EXPECT_EQ(through_record_file, plain);
}

// Under a file size limit the record that fails is the one that would cross
// it, so the scan stops at that record.
TEST_F(RecordFileTest, FailsTheRecordThatCrossesTheFileSizeLimit) {
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG.
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // 8197 bytes hold 683 records (8196 bytes) and one byte of the next. The hard limit stays as it
  // was, so the soft one can be raised again without privilege.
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
  EXPECT_EQ(ReadFile("NAMES.DAT"), ReadFile("PLAIN.DAT"));
}

TEST_F(RecordFileTest, IsCreatedWhenMissing) {
  RecordFile::Open("names.DAT", "tally file").Close();
  // A missing file would read as nullopt, so the empty string shows that the file was made, under
  // the spelling given.
  EXPECT_EQ(ReadFile("names.DAT"), "");
}

TEST_F(RecordFileTest, WriteProtectedRecordFileFailsAtTheFirstWrite) {
  WriteFile("NAMES.DAT", "OLDNAME.ZIP ");
  ArmFault(FileOp::kOpen, 1, EACCES);  // as a read-only file would refuse
  RecordFile tally = RecordFile::Open("NAMES.DAT", "tally file");
  char buffer[12];
  EXPECT_EQ(tally.ReadAt(0, buffer, 12), 12u);
  // The refused open did not make Open() fail: reading works, and the refusal comes out, with its
  // own reason, at the first write.
  EXPECT_EQ(FailureText([&] { tally.WriteAt(0, "NEW.ZIP     "); }),
            "cannot write tally file NAMES.DAT: Permission denied");
  tally.Close();
  EXPECT_EQ(ReadFile("NAMES.DAT"), "OLDNAME.ZIP ");
}

TEST_F(RecordFileTest, TheTallyFileSpellingsReachOneFile) {
  RecordFile writer = RecordFile::Open("names.DAT", "tally file");
  writer.WriteAt(0, "FOO.ZIP     ");
  writer.Close();
  RecordFile reader = RecordFile::Open("NAMES.DAT", "tally file");
  char buffer[12];
  EXPECT_EQ(reader.ReadAt(0, buffer, 12), 12u);
  reader.Close();
  EXPECT_TRUE(FileExists("Names.Dat"));
  // One deletion leaves the directory empty, so the two spellings did not make two files.
  EXPECT_EQ(DeleteFiles("NAMES.DAT", "tally file"), 1);
  EXPECT_EQ(List(), std::vector<std::string>{});
}

}  // namespace
}  // namespace dlcount
