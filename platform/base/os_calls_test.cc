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
// then on. Each call forgets what it could change and no more: a file, a
// name's directory (under any path that reaches it), names that were
// missing.
TEST(KeptLooksTest, ACallForgetsTheLooksItCouldChange) {
  namespace fs = std::filesystem;
  ScratchDirectory scratch("dlcount-looks-");
  const fs::path dir = scratch.path() / "d";
  const fs::path elsewhere = scratch.path() / "e";
  fs::create_directories(dir / "s");
  fs::create_directories(elsewhere);
  const std::string file = (dir / "f").string();
  std::ofstream(file) << "";
  int fd = -1;
  char byte = 0;
  enum Looks : unsigned {
    kFile = 1,        // d/f, a file
    kDir = 2,         // d
    kAlias = 4,       // d again, as d/s/..
    kSubdir = 8,      // d/s
    kElsewhere = 16,  // e
    kMissing = 32,    // d/mN, missing
    kAll = 63,
  };
  struct Case {
    const char* call;
    std::function<void(int)> make;  // with the case's number
    unsigned forgets;
    unsigned forgets_on_windows;
  };
  auto in = [&](const fs::path& where, const char* stem, int n) {
    return (where / (stem + std::to_string(n))).string();
  };
  const Case cases[] = {
      {"open to read", [&](int) { fd = OsOpen(file.c_str(), kOsRead); }, 0, 0},
      {"read", [&](int) { (void)OsReadAt(fd, &byte, 1, 0); }, 0, 0},
      {"close", [&](int) { OsClose(fd); }, kFile, kAll},
      {"open to write", [&](int) { fd = OsOpen(file.c_str(), kOsWrite); }, 0, 0},
      {"write", [&](int) { (void)OsWriteAll(fd, "", 0), (void)OsWriteAllAt(fd, "", 0, 0); }, kFile,
       kAll},
      {"sync", [&](int) { (void)OsFsync(fd); }, kFile, kAll},
      {"resize", [&](int) { (void)OsResize(fd, 0); }, kFile, kAll},
      {"close quietly", [&](int) { OsCloseQuietly(fd); }, kFile, kAll},
      {"create in d",
       [&](int) {
         OsCloseQuietly(
             OsOpen((dir / "c").string().c_str(), kOsWrite | kOsCreate | kOsExclusive, 0644));
       },
       kFile | kDir | kAlias | kMissing, kAll},
      {"truncate", [&](int) { OsCloseQuietly(OsOpen(file.c_str(), kOsWrite | kOsTruncate)); },
       kFile, kAll},
      {"delete a file in d looked at",
       [&](int) {
         const std::string c = (dir / "c").string();
         OsFileInfo info;
         (void)OsLstat(c.c_str(), &info);
         (void)OsUnlink(c.c_str());
       },
       kFile | kDir | kAlias | kMissing, kAll},
      {"link in d", [&](int) { (void)OsLink(file.c_str(), (dir / "l").string().c_str()); },
       kFile | kDir | kAlias | kMissing, kAll},
      {"create in e",
       [&](int) {
         OsCloseQuietly(
             OsOpen((elsewhere / "c").string().c_str(), kOsWrite | kOsCreate | kOsExclusive, 0644));
       },
       kFile | kElsewhere | kMissing, kAll},
      {"rename a file looked at",
       [&](int) {
         const std::string from = (dir / "l").string();
         const std::string to = (elsewhere / "r").string();
         OsFileInfo info;
         (void)OsLstat(from.c_str(), &info);
         (void)OsLstat(to.c_str(), &info);
         (void)OsRenameUninjected(from.c_str(), to.c_str());
       },
       kFile | kDir | kAlias | kElsewhere | kMissing, kAll},
      {"rename what was not looked at",
       [&](int) {
         (void)OsRenameUninjected((elsewhere / "r").string().c_str(), (dir / "r").string().c_str());
       },
       kAll, kAll},
      {"rename a file looked at within d",
       [&](int) {
         const std::string from = (dir / "r").string();
         const std::string to = (dir / "q").string();
         OsFileInfo info;
         (void)OsLstat(from.c_str(), &info);
         (void)OsLstat(to.c_str(), &info);
         (void)OsRenameUninjected(from.c_str(), to.c_str());
       },
       kFile | kDir | kAlias | kMissing, kAll},
      {"step boundary", [](int) { StepBoundary(); }, kAll, kAll},
      {"a command's end", [](int) { OsForgetLooks(); }, kAll, kAll},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    const std::string paths[] = {file,
                                 dir.string(),
                                 (dir / "s" / "..").string(),
                                 (dir / "s").string(),
                                 elsewhere.string(),
                                 in(dir, "m", n)};
    OsFileInfo before[6];
    for (int i = 0; i < 6; ++i) (void)OsStat(paths[i].c_str(), &before[i]);
    // Behind the calls: the file grows, each directory gains one, the
    // missing name appears.
    fs::resize_file(file, before[0].size + 1);
    fs::create_directory(dir / ("n" + std::to_string(n)));
    fs::create_directory(dir / "s" / ("n" + std::to_string(n)));
    fs::create_directory(elsewhere / ("n" + std::to_string(n)));
    std::ofstream(paths[5]) << "";
    c.make(n);
#ifdef _WIN32
    const unsigned forgets = c.forgets_on_windows;
#else
    const unsigned forgets = c.forgets;
#endif
    for (int i = 0; i < 6; ++i) {
#ifdef _WIN32
      if (i >= 1 && i <= 4) continue;  // a directory's link count tells nothing there
#endif
      OsFileInfo after;
      const bool found = OsLstat(paths[i].c_str(), &after) == 0;
      const bool renewed = i == 5   ? found
                           : i == 0 ? after.size != before[0].size
                                    : after.links != before[i].links;
      EXPECT_EQ(renewed, (forgets & (1u << i)) != 0) << c.call << ", look " << paths[i];
    }
    OsForgetLooks();
  }
}

#ifndef _WIN32
// A symbolic link removed or replaced changes where every path through it
// leads, and a create follows a dangling one into another directory: the
// looks that reached a directory that way are forgotten too, though only
// the link's own directory holds a changed name.
TEST(KeptLooksTest, ALinkRemovedReplacedOrFollowedForgetsWhereItLed) {
  namespace fs = std::filesystem;
  ScratchDirectory scratch("dlcount-looks-");
  const fs::path dir = scratch.path() / "d";
  const fs::path target = scratch.path() / "t";
  fs::create_directories(dir);
  fs::create_directories(target / "s");
  const std::string link = (dir / "link").string();
  const std::string file = (scratch.path() / "f").string();
  struct Case {
    const char* call;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"delete the link", [&] { (void)OsUnlink(link.c_str()); }},
      {"rename a file over the link",
       [&] {
         OsFileInfo info;
         (void)OsStat(scratch.path().string().c_str(), &info);
         (void)OsLstat(file.c_str(), &info);
         (void)OsRenameUninjected(file.c_str(), link.c_str());
       }},
      {"create through the link, dangling",
       [&] { OsCloseQuietly(OsOpen(link.c_str(), kOsWrite | kOsCreate, 0644)); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    fs::remove(link);
    std::ofstream(file) << "";
    const bool dangling = n == 3;
    fs::create_directory_symlink(dangling ? target / "new" : target, link);
    // d, where the link is, and a directory the link leads to.
    const std::string reached = dangling ? target.string() : link + "/s";
    OsFileInfo before;
    (void)OsStat(dir.string().c_str(), &before);
    ASSERT_EQ(OsLstat(reached.c_str(), &before), 0) << c.call;
    fs::create_directory(target / ("n" + std::to_string(n)));
    fs::create_directory(target / "s" / ("n" + std::to_string(n)));
    c.make();
    OsFileInfo after;
    const bool renewed =
        dangling ? OsLstat(reached.c_str(), &after) == 0 && after.links == before.links + 1
                 : OsLstat(reached.c_str(), &after) != 0;
    EXPECT_TRUE(renewed) << c.call;
    OsForgetLooks();
  }
}
#endif

TEST(KeptLooksTest, OneLookServesStatAndLstat) {
  ScratchDirectory dir("dlcount-looks-");
  const std::string file = (dir.path() / "f").string();
  std::ofstream(file) << "";
  OsForgetLooks();
  OsFileInfo before, after;
  ASSERT_EQ(OsStat(file.c_str(), &before), 0);
  std::filesystem::resize_file(file, before.size + 1);
  ASSERT_EQ(OsLstat(file.c_str(), &after), 0);
  EXPECT_EQ(after.size, before.size);
  // A missing name is kept missing, with its errno.
  const std::string gone = (dir.path() / "gone").string();
  OsFileInfo info;
  EXPECT_NE(OsStat(gone.c_str(), &info), 0);
  std::ofstream(gone) << "x";
  errno = 0;
  EXPECT_NE(OsLstat(gone.c_str(), &info), 0);
  EXPECT_EQ(errno, ENOENT);
  OsForgetLooks();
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
  // A link that leads to a directory is no directory's look: a call
  // through a descriptor forgets it.
  const std::string dir_link = (dir.path() / "dirlink").string();
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_directory_symlink(dir.path() / "sub", dir_link);
  ASSERT_EQ(OsStat(dir_link.c_str(), &before), 0);
  std::filesystem::create_directory(dir.path() / "sub" / "x");
  const int fd = OsOpen(file.c_str(), kOsWrite);
  OsCloseQuietly(fd);
  ASSERT_EQ(OsStat(dir_link.c_str(), &after), 0);
  EXPECT_EQ(after.links, before.links + 1);
#endif
}

}  // namespace
}  // namespace dlcount
