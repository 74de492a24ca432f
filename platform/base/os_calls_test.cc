#include "platform/base/os_calls.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/base/fault.h"
#include "testing/scratch_dir.h"

namespace dlcount {
namespace {

// The trace's records as os_calls.h has them: texts of any bytes by their
// length, counted calls by their number, an injected fault and a failure.
TEST(TraceFileCallsTest, RecordsEachCallWithItsFields) {
  ScratchDirectory dir("dlcount-trace-");
  const std::string trace = (dir.path() / "trace").string();
  const std::string file = (dir.path() / "a b").string();
  const std::string moved = (dir.path() / "c").string();
  TraceFileCalls(trace.c_str());
  const long n = FileOpsCounted();
  const int fd = OsOpen(file.c_str(), kOsWrite | kOsCreate | kOsExclusive, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(OsWriteAll(fd, "x\ny:", 4));
  ASSERT_TRUE(OsWriteAllAt(fd, "z", 1, 9));
  ASSERT_EQ(OsResize(fd, 3), 0);
  ASSERT_EQ(OsClose(fd), 0);
  ASSERT_EQ(OsRenameUninjected(file.c_str(), moved.c_str()), 0);
  ArmFault(FileOp::kDelete, 1, EIO);
  ASSERT_NE(OsUnlink(moved.c_str()), 0);
  ASSERT_EQ(OsUnlink(moved.c_str()), 0);
  ASSERT_NE(OsUnlink(moved.c_str()), 0);
  TraceFileCalls(nullptr);

  const std::string pid = std::to_string(OsProcessId()) + " ";
  auto counted = [&](long k) { return pid + std::to_string(n + k) + " "; };
  auto text = [](const std::string& bytes) { return std::to_string(bytes.size()) + ":" + bytes; };
  const std::string fd_text = std::to_string(fd);
  const std::string expected = counted(1) + "open " + fd_text + " 13 420 " + text(file) + "\n" +  //
                               counted(2) + "write " + fd_text + " 0 " + text("x\ny:") + "\n" +   //
                               counted(3) + "write " + fd_text + " 9 " + text("z") + "\n" +       //
                               pid + "0 resize " + fd_text + " 3\n" +                             //
                               counted(4) + "close " + fd_text + "\n" +                           //
                               pid + "0 rename " + text(file) + " " + text(moved) + "\n" +        //
                               counted(5) + "fault delete " + std::to_string(EIO) + "\n" +        //
                               counted(6) + "unlink " + text(moved) + "\n" +                      //
                               counted(7) + "failed delete " + std::to_string(ENOENT) + "\n";
  std::ifstream in(trace, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), expected);
}

}  // namespace
}  // namespace dlcount
