/*
 * Covers the text form of a fault, its firing on the counted call, and arming from the
 * environment. The counters and the armed fault are shared by the whole process, so the tests
 * compare counts relatively and leave nothing armed behind them.
 */
#include "platform/base/fault.h"

#include <cerrno>
#include <cstdlib>

#include "gtest/gtest.h"
#include "platform/base/os_calls.h"

namespace dlcount {
namespace {

TEST(FaultTest, ParsesTheEnvironmentForm) {
  struct Case {
    const char* text;
    bool valid;
    FileOp op = FileOp::kOpen;
    long n = 0;
    int error = 0;
  } cases[] = {
      {"write:3:ENOSPC", true, FileOp::kWrite, 3, ENOSPC},
      {"flush:1:EIO", true, FileOp::kFlush, 1, EIO},
      {"delete:12:EACCES", true, FileOp::kDelete, 12, EACCES},
      {"rename:2:EROFS", true, FileOp::kRename, 2, EROFS},
      {"write:0:ENOSPC", false, FileOp::kOpen, 0, 0},
      {"write:-1:ENOSPC", false, FileOp::kOpen, 0, 0},
      {"write:x:EIO", false, FileOp::kOpen, 0, 0},
      {"write:+3:EIO", false, FileOp::kOpen, 0, 0},
      {"write::EIO", false, FileOp::kOpen, 0, 0},
      {"write:3x:EIO", false, FileOp::kOpen, 0, 0},
      {"write:99999999999999999999:EIO", false, FileOp::kOpen, 0, 0},
      {"write:3", false, FileOp::kOpen, 0, 0},
      {"fsync:1:EIO", false, FileOp::kOpen, 0, 0},
      {"write:1:EWHAT", false, FileOp::kOpen, 0, 0},
      {"WRITE:1:EIO", false, FileOp::kOpen, 0, 0},
      {"", false, FileOp::kOpen, 0, 0},
  };
  for (const Case& c : cases) {
    FileOp op;
    long n;
    int error;
    bool valid = ParseFault(c.text, &op, &n, &error);
    EXPECT_EQ(valid, c.valid) << c.text;
    // A refused text may leave some outputs unset, so they are compared only after a successful
    // parse.
    if (valid && c.valid) {
      EXPECT_EQ(op, c.op) << c.text;
      EXPECT_EQ(n, c.n) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

TEST(FaultTest, FailsTheNthCallFromArmingOnce) {
  InjectedFault(FileOp::kRead);  // calls before arming do not count
  ArmFault(FileOp::kRead, 3, EIO);
  long before = FileOpCount(FileOp::kRead);
  // A write advances its own counter, not the one the read fault waits for.
  EXPECT_EQ(InjectedFault(FileOp::kWrite), 0);
  EXPECT_EQ(InjectedFault(FileOp::kRead), 0);
  EXPECT_EQ(InjectedFault(FileOp::kRead), 0);
  EXPECT_EQ(InjectedFault(FileOp::kRead), EIO);
  EXPECT_EQ(InjectedFault(FileOp::kRead), 0);
  // Four reads since the snapshot: the failed one counts like the others.
  EXPECT_EQ(FileOpCount(FileOp::kRead), before + 4);
}

TEST(FaultTest, ArmingAgainReplacesAndMalformedEnvironmentIsIgnored) {
  ArmFault(FileOp::kOpen, 1, EIO);
  ArmFault(FileOp::kClose, 1, ENOSPC);
  // Passes because arming the close fault dropped the open one, which would have fired here.
  EXPECT_EQ(InjectedFault(FileOp::kOpen), 0);
  EXPECT_EQ(InjectedFault(FileOp::kClose), ENOSPC);

  OsSetEnvironment("DLCOUNT_TEST_FAULT", "open:2:EACCES");
  ArmFaultFromEnvironment();
  // The malformed value must neither replace nor disarm the fault armed just before, so the second
  // open below still fails with EACCES.
  OsSetEnvironment("DLCOUNT_TEST_FAULT", "open:two:EACCES");
  ArmFaultFromEnvironment();
  OsSetEnvironment("DLCOUNT_TEST_FAULT", nullptr);
  EXPECT_EQ(InjectedFault(FileOp::kOpen), 0);
  EXPECT_EQ(InjectedFault(FileOp::kOpen), EACCES);
  // Keeps a fault that did not fire, after a failed expectation, from reaching later tests.
  DisarmFault();
}

}  // namespace
}  // namespace dlcount
