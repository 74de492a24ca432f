/*
 * Checks that splitting off one of two hard-linked names gives it a separate file with the same
 * bytes and mode, and that a name without a second link keeps its file.
 */
#include "platform/files/file_replace.h"

#include <filesystem>

#include "gtest/gtest.h"
#include "platform/base/os_calls.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class FileReplaceTest : public TempDirTest {};

TEST_F(FileReplaceTest, SeparatingGivesANameAFileOfItsOwn) {
  WriteFile("DIR1", "listing\r\n");
  namespace fs = std::filesystem;
  fs::permissions("DIR1", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_hard_link("DIR1", "DIR1.D$$");
  OsFileInfo before;
  ASSERT_EQ(OsStat("DIR1", &before), 0);
  SeparateFromOtherNames("dir1.d$$");
  OsFileInfo listing, copy;
  ASSERT_EQ(OsStat("DIR1", &listing), 0);
  ASSERT_EQ(OsStat("DIR1.D$$", &copy), 0);
  // The ids start out equal because both names were links to one file, so a difference shows that
  // the split happened.
  EXPECT_NE(listing.file_id, copy.file_id);
  EXPECT_EQ(listing.links, 1u);
  EXPECT_EQ(copy.mode, before.mode);
  EXPECT_EQ(ReadFile("DIR1.D$$"), "listing\r\n");
  EXPECT_EQ(List(), (std::vector<std::string>{"DIR1", "DIR1.D$$"}));
  // A name with no other is left as it is.
  SeparateFromOtherNames("DIR1.D$$");
  OsFileInfo again;
  ASSERT_EQ(OsStat("DIR1.D$$", &again), 0);
  EXPECT_EQ(again.file_id, copy.file_id);
}

}  // namespace
}  // namespace dlcount
