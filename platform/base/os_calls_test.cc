#include "platform/base/os_calls.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/base/fault.h"
#include "platform/base/stop.h"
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

// A second look at a path in the same step is answered from the first until
// this process makes a call that could change what was seen; another
// program's change (here the test's own, made behind the calls) shows from
// then on.
TEST(KeptLooksTest, ALookIsKeptUntilACallThatCouldChangeIt) {
  ScratchDirectory dir("dlcount-looks-");
  const std::string file = (dir.path() / "f").string();
  const std::string other = (dir.path() / "g").string();
  const std::string gone = (dir.path() / "gone").string();
  int opened = -1;
  char byte = 0;
  struct Case {
    const char* call;
    std::function<void()> make;
  } cases[] = {
      {"open", [&] { opened = OsOpen(other.c_str(), kOsWrite | kOsCreate, 0644); }},
      {"write", [&] { (void)OsWriteAll(opened, "x", 1); }},
      {"read", [&] { (void)OsReadAt(opened, &byte, 1, 0); }},
      {"close", [&] { OsClose(opened); }},
      {"delete", [&] { (void)OsUnlink(gone.c_str()); }},
      {"rename", [&] { (void)OsRenameUninjected(gone.c_str(), other.c_str()); }},
      {"link", [&] { (void)OsLink(gone.c_str(), other.c_str()); }},
      {"step boundary", [] { StepBoundary(); }},
      {"a command's end", [] { OsForgetLooks(); }},
  };
  std::ofstream(file) << "";
  for (const Case& c : cases) {
    OsForgetLooks();
    OsFileInfo before, after;
    ASSERT_EQ(OsStat(file.c_str(), &before), 0);
    std::filesystem::resize_file(file, before.size + 1);
    ASSERT_EQ(OsStat(file.c_str(), &after), 0);
    EXPECT_EQ(after.size, before.size) << c.call;  // kept
    ASSERT_EQ(OsLstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.size, before.size) << c.call;  // one look serves both
    c.make();
    ASSERT_EQ(OsStat(file.c_str(), &after), 0);
    EXPECT_EQ(after.size, before.size + 1) << c.call;
  }
#ifndef _WIN32
  // Through a symbolic link stat sees the file and lstat the link (the
  // program makes none on Windows, and follows those it finds).
  const std::string link = (dir.path() / "link").string();
  std::filesystem::create_symlink(file, link);
  OsFileInfo followed, itself;
  ASSERT_EQ(OsLstat(link.c_str(), &itself), 0);
  ASSERT_EQ(OsStat(link.c_str(), &followed), 0);
  EXPECT_EQ(itself.kind, OsFileKind::kLink);
  EXPECT_EQ(followed.kind, OsFileKind::kRegular);
  EXPECT_EQ(followed.size, std::filesystem::file_size(file));
#endif
  // A missing file is kept missing, with its errno, until the same.
  OsFileInfo info;
  errno = 0;
  EXPECT_NE(OsStat(gone.c_str(), &info), 0);
  std::ofstream(gone) << "x";
  errno = 0;
  EXPECT_NE(OsStat(gone.c_str(), &info), 0);
  EXPECT_EQ(errno, ENOENT);
  int fd = OsOpen(other.c_str(), kOsRead);
  OsCloseQuietly(fd);
  EXPECT_EQ(OsStat(gone.c_str(), &info), 0);
}

}  // namespace
}  // namespace dlcount
