// The record file at the limits that only POSIX lets a test set up: a full
// disk and the file size limit.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "gtest/gtest.h"
#include "platform/base/failure.h"
#include "platform/files/record_file.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class RecordFileLimitTest : public TempDirTest {};

// On a full disk the record that fails is the first that does not fit:
// with room for no gathering, and with room for one but not the next.
TEST_F(RecordFileLimitTest, FailsTheRecordThatFindsTheDiskFull) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  MakeDir("DISK");
  if (::mount("tmpfs", "DISK", "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no tmpfs";
  auto records_before_full = [](int64_t room, bool through_record_file) {
    ::unlink("DISK/FILLER");
    ::unlink("DISK/NAMES.DAT");
    WriteFile("DISK/FILLER", std::string(256 * 1024 - room, 'f'));
    const std::string record = "FOO.ZIP     ";
    int written = 0;
    if (through_record_file) {
      RecordFile tally = RecordFile::Open("DISK/NAMES.DAT", "tally file");
      try {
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
  for (int64_t room : {10000, 100000}) {
    int plain = records_before_full(room, false);
    int through_record_file = records_before_full(room, true);
    EXPECT_GT(plain, 0) << room;
    EXPECT_EQ(through_record_file, plain) << room;
  }
  ::umount2("DISK", MNT_DETACH);
}

// Under a file size limit the record that fails is the one that would cross
// it, so the scan stops at that record.
TEST_F(RecordFileLimitTest, FailsTheRecordThatCrossesTheFileSizeLimit) {
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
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

// The space set aside for gathered records is given back at Close and when
// a stop unwinds: a nearly full disk must not lose it to the tally file.
TEST_F(RecordFileLimitTest, GivesBackTheSpaceSetAsideBeyondItsEnd) {
  for (bool closed : {true, false}) {
    {
      RecordFile tally = RecordFile::Open("NAMES.DAT", "tally file");
      for (int k = 0; k < 10; ++k) tally.WriteAt(12 * k, "FOO.ZIP     ");
      if (closed) tally.Close();
    }
    struct stat st;
    ASSERT_EQ(::stat("NAMES.DAT", &st), 0);
    EXPECT_EQ(st.st_size, 120);
    EXPECT_LE(st.st_blocks * 512, (st.st_size + st.st_blksize - 1) / st.st_blksize * st.st_blksize)
        << (closed ? "closed" : "unwound");
    ::unlink("NAMES.DAT");
  }
}

}  // namespace
}  // namespace dlcount
