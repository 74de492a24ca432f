// The record file at the limits that only POSIX lets a test set up: a full
// disk and the file size limit.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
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

// On a full disk the record that fails is the first that does not fit.
TEST_F(RecordFileLimitTest, FailsTheRecordThatFindsTheDiskFull) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  MakeDir("DISK");
  if (::mount("tmpfs", "DISK", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs";
  auto records_before_full = [](bool through_record_file) {
    ::unlink("DISK/FILLER");
    ::unlink("DISK/NAMES.DAT");
    WriteFile("DISK/FILLER", std::string(64 * 1024 - 10000, 'f'));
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
  int plain = records_before_full(false);
  int through_record_file = records_before_full(true);
  ::umount2("DISK", MNT_DETACH);
  EXPECT_GT(plain, 0);
  EXPECT_EQ(through_record_file, plain);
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

}  // namespace
}  // namespace dlcount
