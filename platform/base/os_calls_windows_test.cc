// The Windows file calls behind the platform layer, under the rules the
// program relies on: shared opens, whole-file replaces, second names, the
// one-run lock and code page 437 names.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/base/arguments.h"
#include "platform/base/os_calls.h"
#include "platform/base/os_host.h"
#include "testing/test_dir.h"

namespace dlcount {

namespace {

class OsCallsWindowsTest : public TempDirTest {};

// A file the run holds open may still be renamed over, deleted and read by
// others: the board goes on while the run works.
TEST_F(OsCallsWindowsTest, AnOpenFileCanBeReplacedDeletedAndRead) {
  WriteFile("DIR1", "old");
  WriteFile("DIR1.NEW", "new");
  UniqueFd held(OsOpen("DIR1", kOsRead));
  ASSERT_TRUE(held.valid());
  EXPECT_EQ(OsRename("DIR1.NEW", "DIR1"), 0) << errno;
  EXPECT_EQ(ReadFile("DIR1"), "new");
  UniqueFd reader(OsOpen("DIR1", kOsRead));
  EXPECT_TRUE(reader.valid());
  EXPECT_EQ(OsUnlink("DIR1"), 0) << errno;
  char byte = 0;
  EXPECT_EQ(OsRead(held.get(), &byte, 1), 1);  // the old file, still open
  EXPECT_EQ(byte, 'o');
}

TEST_F(OsCallsWindowsTest, RenameOntoANewNameAndErrorsAsErrno) {
  WriteFile("A", "a");
  EXPECT_EQ(OsRename("A", "B"), 0);
  EXPECT_EQ(List(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(OsRename("A", "C"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OsOpen("NONE\\X", kOsRead), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OsOpen("B", kOsWrite | kOsCreate | kOsExclusive, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(OsCallsWindowsTest, ASecondNameSharesTheFile) {
  WriteFile("A", "bytes");
  ASSERT_EQ(OsLink("A", "B"), 0) << errno;
  OsFileInfo a, b;
  ASSERT_EQ(OsStat("A", &a), 0);
  ASSERT_EQ(OsStat("B", &b), 0);
  EXPECT_EQ(a.links, 2u);
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.file_id, b.file_id);
  EXPECT_EQ(a.kind, OsFileKind::kRegular);
}

// A file opened for reading is still written out (the run syncs the board's
// files through any handle it has), and so is a directory's nothing.
TEST_F(OsCallsWindowsTest, SyncingWorksThroughAReadingHandle) {
  WriteFile("DIR1", "listing");
  UniqueFd reading(OsOpen("DIR1", kOsRead));
  ASSERT_TRUE(reading.valid());
  EXPECT_EQ(OsSyncFileSystem(reading.get()), 0) << errno;
  UniqueFd dir(OsOpen(".", kOsRead | kOsDirectory));
  ASSERT_TRUE(dir.valid());
  EXPECT_EQ(OsSyncFileSystem(dir.get()), 0) << errno;
  EXPECT_EQ(OsFsync(dir.get()), 0) << errno;
}

// An appending descriptor writes at the end of the file as it is at the
// write, wherever its position stands: what the board appended meanwhile is
// never written over. It can still be cut back and flushed.
TEST_F(OsCallsWindowsTest, AnAppendLandsAtTheEndAndCanBeCutBack) {
  WriteFile("DL.ARC", "old\r\n");
  UniqueFd appender(OsOpen("DL.ARC", kOsWrite | kOsAppend));
  ASSERT_TRUE(appender.valid()) << errno;
  UniqueFd board(OsOpen("DL.ARC", kOsWrite | kOsAppend));
  ASSERT_TRUE(board.valid()) << errno;
  ASSERT_TRUE(OsWriteAll(board.get(), "board\r\n", 7));
  // Written at the start on purpose, past the C runtime's own move to the end.
  HANDLE raw = reinterpret_cast<HANDLE>(_get_osfhandle(appender.get()));
  OVERLAPPED at_start{};
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(raw, "run\r\n", 5, &written, &at_start)) << GetLastError();
  EXPECT_EQ(ReadFile("DL.ARC"), "old\r\nboard\r\nrun\r\n");
  EXPECT_EQ(OsFsync(appender.get()), 0) << errno;
  EXPECT_EQ(OsResize(appender.get(), 5), 0) << errno;
  EXPECT_EQ(ReadFile("DL.ARC"), "old\r\n");
}

// The one-run guard: a second holder is refused, sees the lock and its
// holder, and can still read the file.
TEST_F(OsCallsWindowsTest, TheLockKeepsASecondLockerOutButNoReader) {
  WriteFile("DLCOUNT.JNL", "journal");
  UniqueFd first(OsOpen("DLCOUNT.JNL", kOsReadWrite));
  UniqueFd second(OsOpen("DLCOUNT.JNL", kOsReadWrite));
  ASSERT_EQ(OsLock(first.get()), 0);
  EXPECT_EQ(OsLock(second.get()), -1);
  EXPECT_EQ(errno, EAGAIN);
  long holder = -1;
  EXPECT_TRUE(OsLockedElsewhere(second.get(), &holder));
  EXPECT_EQ(holder, static_cast<long>(GetCurrentProcessId()));  // named as on POSIX
  char bytes[8] = {};
  EXPECT_EQ(OsReadAt(second.get(), bytes, 7, 0), 7);
  first = UniqueFd();
  EXPECT_FALSE(OsLockedElsewhere(second.get(), &holder));
  EXPECT_EQ(OsLock(second.get()), 0);
}

// A name the BBS holds open without sharing its deletion cannot be replaced
// while it does: the rename waits a few seconds for it, then fails.
TEST_F(OsCallsWindowsTest, AReplaceWaitsForAFileHeldWithoutDeleteSharing) {
  WriteFile("DIR1", "old");
  WriteFile("DIR1.NEW", "new");
  HANDLE held = CreateFileW(L"DIR1", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OsRename("DIR1.NEW", "DIR1"), -1);
  EXPECT_EQ(errno, EBUSY);
  CloseHandle(held);
  EXPECT_EQ(OsRename("DIR1.NEW", "DIR1"), 0) << errno;
  EXPECT_EQ(ReadFile("DIR1"), "new");
}

// Names are code page 437 bytes: 0x81 is u with diaeresis, both ways.
TEST_F(OsCallsWindowsTest, NamesAreCodePage437) {
  UniqueFd made(
      OsOpen("\x81"
             "BER",
             kOsWrite | kOsCreate, 0644));
  ASSERT_TRUE(made.valid());
  EXPECT_NE(GetFileAttributesW(L"\u00fcBER"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(List(), (std::vector<std::string>{"\x81"
                                              "BER"}));
  EXPECT_EQ(WidenCp437("\xB0\xDB"), L"\u2591\u2588");
  EXPECT_EQ(NarrowCp437(L"\u00e9"), "\x82");
  // So are the environment's values, set and read.
  OsSetEnvironment("DLCOUNT_TEST_NAME",
                   "C:\\\x81"
                   "BER.EXE");
  EXPECT_EQ(_wgetenv(L"DLCOUNT_TEST_NAME"), std::wstring(L"C:\\\u00fcBER.EXE"));
  EXPECT_EQ(EnvironmentValue("DLCOUNT_TEST_NAME"),
            "C:\\\x81"
            "BER.EXE");
  OsSetEnvironment("DLCOUNT_TEST_NAME", nullptr);
  EXPECT_FALSE(EnvironmentValue("DLCOUNT_TEST_NAME").has_value());
}

TEST_F(OsCallsWindowsTest, ReadOnlyShowsAsNoWriteBit) {
  WriteFile("A", "a");
  ASSERT_TRUE(SetFileAttributesW(L"A", FILE_ATTRIBUTE_READONLY));
  OsFileInfo info;
  ASSERT_EQ(OsStat("A", &info), 0);
  EXPECT_EQ(info.mode & 0200, 0u);
  EXPECT_EQ(OsAccess("A", kOsMayWrite), -1);
  ASSERT_TRUE(SetFileAttributesW(L"A", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(OsAccess("A", kOsMayWrite), 0);
}

}  // namespace
}  // namespace dlcount
