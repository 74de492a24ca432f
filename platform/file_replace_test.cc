/*
 * Checks that SeparateFromOtherNames gives a hard-linked name its own inode while keeping its
 * bytes and permission bits, and leaves a file with a single name alone.
 */
#include "platform/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/test_dir.h"

namespace dlcount {
namespace {

class FileReplaceTest : public TempDirTest {};

TEST_F(FileReplaceTest, SeparatingGivesANameAFileOfItsOwn) {
  WriteFile("DIR1", "listing\r\n");
  ASSERT_EQ(::chmod("DIR1", 0640), 0);
  ASSERT_EQ(::link("DIR1", "DIR1.D$$"), 0);
  // The small letters are deliberate: the name has to be resolved to `DIR1.D$$` first.
  SeparateFromOtherNames("dir1.d$$");
  struct stat listing, copy;
  ASSERT_EQ(::stat("DIR1", &listing), 0);
  ASSERT_EQ(::stat("DIR1.D$$", &copy), 0);
  EXPECT_NE(listing.st_ino, copy.st_ino);
  EXPECT_EQ(listing.st_nlink, 1u);
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile("DIR1.D$$"), "listing\r\n");
  // Nothing besides the two names may remain in the directory.
  EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"}));
  // A name with no other is left as it is.
  SeparateFromOtherNames("DIR1.D$$");
  struct stat again;
  ASSERT_EQ(::stat("DIR1.D$$", &again), 0);
  EXPECT_EQ(again.st_ino, copy.st_ino);
}

}  // namespace
}  // namespace dlcount
