#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "platform/files/own_files.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

constexpr unsigned kNobody = 65534;

class OwnFilesTest : public TempDirTest {};

// What another user could leave where the run keeps a file of its own, and
// how the run takes it: every plant is refused and stays as it was.
TEST_F(OwnFilesTest, PlantedNamesAreRefusedAndLeftAsTheyAre) {
  WriteFile("VICTIM", "precious\n");
  struct Plant {
    const char* what;
    std::function<void()> make;
    const char* reason_start;
    bool needs_root;
  };
  const Plant plants[] = {
      {"a link to a victim", [] { ASSERT_EQ(::symlink("VICTIM", "OWN"), 0); },
       "a symbolic link of ", false},
      {"a dangling link", [] { ASSERT_EQ(::symlink("NOWHERE", "OWN"), 0); }, "a symbolic link of ",
       false},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("OWN", 0666), 0); }, "not a regular file, and of ", false},
      {"a second name of a victim", [] { ASSERT_EQ(::link("VICTIM", "OWN"), 0); },
       "a file with 2 names, not of this run's making", false},
      {"a file of another user",
       [] {
         WriteFile("OWN", "theirs");
         ASSERT_EQ(::chown("OWN", kNobody, kNobody), 0);
       },
       "a file of nobody (user 65534), not of the user this run acts as", true},
  };
  for (const Plant& plant : plants) {
    if (plant.needs_root && ::geteuid() != 0) continue;
    SCOPED_TRACE(plant.what);
    plant.make();
    struct stat before;
    ASSERT_EQ(::lstat("OWN", &before), 0);
    std::string planted;
    EXPECT_EQ(OpenOwnFile("OWN", kOsReadWrite | kOsCreate, 0644, &planted), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(planted.starts_with(plant.reason_start)) << planted;
    EXPECT_TRUE(planted.ends_with("; another user may have planted it")) << planted;
    EXPECT_EQ(OpenOwnFile("OWN", kOsWrite | kOsCreate | kOsTruncate, 0644, &planted), -1);
    EXPECT_EQ(RemoveOwnFile("OWN", &planted), -1);
    EXPECT_FALSE(planted.empty());
    EXPECT_EQ(PlantedAt("OWN"), planted);
    struct stat after;
    ASSERT_EQ(::lstat("OWN", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile("VICTIM"), "precious\n");
    ASSERT_EQ(::unlink("OWN"), 0);
  }
}

TEST_F(OwnFilesTest, TheRunsOwnFileIsMadeOrTakenAsItIs) {
  std::string planted = "stale";
  int fd = OpenOwnFile("OWN", kOsReadWrite | kOsCreate, 0600, &planted);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(planted.empty());
  ASSERT_TRUE(OsWriteAll(fd, "abc", 3));
  OsCloseQuietly(fd);
  struct stat made;
  ASSERT_EQ(::stat("OWN", &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  // Opened again without being emptied, or emptied when asked.
  fd = OpenOwnFile("OWN", kOsReadWrite | kOsCreate, 0600, &planted);
  ASSERT_GE(fd, 0);
  OsCloseQuietly(fd);
  EXPECT_EQ(ReadFile("OWN"), "abc");
  fd = OpenOwnFile("OWN", kOsWrite | kOsCreate | kOsTruncate, 0600, &planted);
  ASSERT_GE(fd, 0);
  OsCloseQuietly(fd);
  EXPECT_EQ(ReadFile("OWN"), "");
  // Exclusive asks for a new file only.
  EXPECT_EQ(OpenOwnFile("OWN", kOsWrite | kOsCreate | kOsExclusive, 0600, &planted), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(planted.empty());
  EXPECT_EQ(RemoveOwnFile("OWN", &planted), 0);
  EXPECT_FALSE(FileExists("OWN"));
  EXPECT_EQ(RemoveOwnFile("OWN", &planted), 0);
  EXPECT_EQ(OpenOwnFile("OWN", kOsRead, 0, &planted), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A second name or working copy of a listing is the run's when it is the
// listing's own file, or its owner's with no other name.
TEST_F(OwnFilesTest, NamesOfABoardFileAreTheRunsToo) {
  WriteFile("DIR1", "listing");
  ASSERT_EQ(::link("DIR1", "DIR1.o$$"), 0);
  OsFileInfo listing;
  ASSERT_EQ(OsStat("DIR1", &listing), 0);
  EXPECT_EQ(PlantedAt("DIR1.o$$", &listing), "");
  EXPECT_NE(PlantedAt("DIR1.o$$"), "");  // two names, without the listing to tell
  ASSERT_EQ(::symlink("DIR1", "DIR1.d$$"), 0);
  EXPECT_TRUE(PlantedAt("DIR1.d$$", &listing).starts_with("a symbolic link of ")) << "link";
  if (::geteuid() != 0) return;
  WriteFile("OLD", "old listing");
  ASSERT_EQ(::chown("OLD", kNobody, kNobody), 0);
  listing.owner = kNobody;
  EXPECT_EQ(PlantedAt("OLD", &listing), "");
  listing.owner = 1;
  EXPECT_NE(PlantedAt("OLD", &listing), "");
}

}  // namespace
}  // namespace dlcount
