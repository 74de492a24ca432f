// The Windows file calls behind the platform layer, under the rules the
// program relies on: shared opens, whole-file replaces, second names, the
// one-run lock, code page 437 names, and the console's control events.
#include "platform/posix_on_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/failure.h"
#include "platform/os_calls.h"
#include "platform/stop.h"
#include "platform/test_dir.h"

namespace dlcount {

namespace signals_internal {
bool DeliverControlEvent(unsigned long event);
}

namespace {

class PosixOnWindowsTest : public TempDirTest {};

// A file the run holds open may still be renamed over, deleted and read by
// others: the board goes on while the run works.
TEST_F(PosixOnWindowsTest, AnOpenFileCanBeReplacedDeletedAndRead) {
  WriteFile("DIR1", "old");
  WriteFile("DIR1.NEW", "new");
  UniqueFd held(OsOpen("DIR1", O_RDONLY));
  ASSERT_TRUE(held.valid());
  EXPECT_EQ(OsRename("DIR1.NEW", "DIR1"), 0) << errno;
  EXPECT_EQ(ReadFile("DIR1"), "new");
  UniqueFd reader(OsOpen("DIR1", O_RDONLY));
  EXPECT_TRUE(reader.valid());
  EXPECT_EQ(OsUnlink("DIR1"), 0) << errno;
  char byte = 0;
  EXPECT_EQ(OsRead(held.get(), &byte, 1), 1);  // the old file, still open
  EXPECT_EQ(byte, 'o');
}

TEST_F(PosixOnWindowsTest, RenameOntoANewNameAndErrorsAsErrno) {
  WriteFile("A", "a");
  EXPECT_EQ(OsRename("A", "B"), 0);
  EXPECT_EQ(List(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(OsRename("A", "C"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OsOpen("NONE\\X", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OsOpen("B", O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(PosixOnWindowsTest, ASecondNameSharesTheFile) {
  WriteFile("A", "bytes");
  ASSERT_EQ(OsLink("A", "B"), 0) << errno;
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat("A", &a), 0);
  ASSERT_EQ(::stat("B", &b), 0);
  EXPECT_EQ(a.st_nlink, 2u);
  EXPECT_EQ(a.st_dev, b.st_dev);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_TRUE(S_ISREG(a.st_mode));
}

// The one-run guard: a second holder is refused, sees the lock and its
// holder, and can still read the file.
TEST_F(PosixOnWindowsTest, TheLockKeepsASecondLockerOutButNoReader) {
  WriteFile("DLCOUNT.JNL", "journal");
  UniqueFd first(OsOpen("DLCOUNT.JNL", O_RDWR));
  UniqueFd second(OsOpen("DLCOUNT.JNL", O_RDWR));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(first.get(), F_SETLK, &lock), 0);
  EXPECT_EQ(::fcntl(second.get(), F_SETLK, &lock), -1);
  EXPECT_EQ(errno, EAGAIN);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(second.get(), F_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  EXPECT_EQ(probe.l_pid, static_cast<int>(GetCurrentProcessId()));  // named as on POSIX
  char bytes[8] = {};
  EXPECT_EQ(OsReadAt(second.get(), bytes, 7, 0), 7);
  first = UniqueFd();
  EXPECT_EQ(::fcntl(second.get(), F_SETLK, &lock), 0);
}

// Names are code page 437 bytes: 0x81 is u with diaeresis, both ways.
TEST_F(PosixOnWindowsTest, NamesAreCodePage437) {
  UniqueFd made(
      OsOpen("\x81"
             "BER",
             O_WRONLY | O_CREAT, 0644));
  ASSERT_TRUE(made.valid());
  EXPECT_NE(GetFileAttributesW(L"\u00fcBER"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(List(), (std::vector<std::string>{"\x81"
                                              "BER"}));
  EXPECT_EQ(WidenCp437("\xB0\xDB"), L"\u2591\u2588");
  EXPECT_EQ(NarrowCp437(L"\u00e9"), "\x82");
}

TEST_F(PosixOnWindowsTest, ReadOnlyShowsAsNoWriteBit) {
  WriteFile("A", "a");
  ASSERT_EQ(::chmod("A", 0444), 0);
  struct stat st {};
  ASSERT_EQ(::stat("A", &st), 0);
  EXPECT_EQ(st.st_mode & 0200, 0);
  EXPECT_EQ(::access("A", W_OK), -1);
  ASSERT_EQ(::chmod("A", 0644), 0);
  EXPECT_EQ(::access("A", W_OK), 0);
}

// Wine cannot send Ctrl+Break to a console: the handler is called as
// Windows calls it. Both keys are the break key.
TEST(ConsoleControlTest, CtrlCAndCtrlBreakAreTheBreakKey) {
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    EXPECT_TRUE(signals_internal::DeliverControlEvent(event)) << event;
    EXPECT_THROW(StepBoundary(), BreakRequested) << event;
  }
}

}  // namespace
}  // namespace dlcount
