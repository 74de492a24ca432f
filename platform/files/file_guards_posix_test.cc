#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "gtest/gtest.h"
#include "platform/files/file_guards.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class FileGuardsTest : public TempDirTest {
 protected:
  // A child process that takes the guards of `host_paths` and holds them
  // until it is killed; returns its process number once it holds them.
  pid_t HoldInChild(const std::vector<std::string>& host_paths) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      BoardFileGuards guards;
      for (const std::string& path : host_paths) guards.Add(path, path);
      char status = '1';
      try {
        guards.TakeAll();
      } catch (const Failure&) {
        status = '0';
      }
      (void)::write(ready[1], &status, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char status = 0;
    EXPECT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(status, '1');
    children_.push_back(child);
    return child;
  }

  void KillChildren() {
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    children_.clear();
  }

  void TearDown() override {
    KillChildren();
    TempDirTest::TearDown();
  }

  std::vector<pid_t> children_;
};

std::string Refusal(const std::vector<std::pair<std::string, std::string>>& files) {
  BoardFileGuards guards;
  for (const auto& [name, path] : files) guards.Add(name, path);
  return TempDirTest::FailureText([&] { guards.TakeAll(); });
}

TEST_F(FileGuardsTest, AnEntryAnotherRunHoldsIsRefusedWhateverItsSpelling) {
  MakeDir("FILES");
  MakeDir("OTHER");
  WriteFile("FILES/DIR1", "listing");
  ASSERT_EQ(::symlink("FILES", "LINKED"), 0);
  const pid_t holder = HoldInChild({"FILES/DIR1", "FILES/NEW.BBS"});
  const std::string line =
      " is being rewritten by another run (process " + std::to_string(holder) + ")";
  // The same entry reached another way, in another case, made or not; the
  // first in key order is named.
  EXPECT_EQ(Refusal({{"OTHER\\A", "OTHER/A"}, {"LINKED\\dir1", "LINKED/dir1"}}),
            "LINKED\\dir1" + line);
  EXPECT_EQ(Refusal({{"FILES\\new.bbs", "FILES/new.bbs"}}), "FILES\\new.bbs" + line);
  // The file renamed over or removed: the entry stays guarded.
  std::filesystem::rename("FILES/DIR1", "FILES/DIR1.o$$");
  EXPECT_EQ(Refusal({{"FILES\\DIR1", "FILES/DIR1"}}), "FILES\\DIR1" + line);
  // Other entries of the directory are free, and a refusal let go of all.
  EXPECT_EQ(Refusal({{"FILES\\DIR2", "FILES/DIR2"}, {"OTHER\\A", "OTHER/A"}}), "");
  HoldInChild({"FILES/DIR2", "OTHER/A"});
  KillChildren();
  // A killed run's guards end with it.
  EXPECT_EQ(Refusal({{"FILES\\DIR1", "FILES/DIR1"}, {"FILES\\NEW.BBS", "FILES/NEW.BBS"}}), "");
}

TEST_F(FileGuardsTest, OfTwoRunsWantingSomeOfTheSameFilesExactlyOneGetsThem) {
  MakeDir("A");
  MakeDir("B");
  // Each run names the shared files in its own order; whichever takes its
  // guards first gets all, the other gets none and can take them later.
  const std::vector<std::string> first = {"A/X", "B/Y", "A/Z"};
  const std::vector<std::string> second = {"A/Z", "B/W", "B/Y"};
  HoldInChild(first);
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& path : second) files.emplace_back(path, path);
  EXPECT_NE(Refusal(files), "");
  EXPECT_EQ(Refusal({{"B/W", "B/W"}}), "");
  KillChildren();
  EXPECT_EQ(Refusal(files), "");
}

TEST_F(FileGuardsTest, TheSameNumberForEverySpelling) {
  EXPECT_EQ(EntryNumber("dir1"), EntryNumber("DIR1"));
  EXPECT_NE(EntryNumber("DIR1"), EntryNumber("DIR2"));
}

}  // namespace
}  // namespace dlcount
