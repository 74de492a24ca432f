#include "app/preflight.h"

#include <gtest/gtest.h>

namespace dlcount {
namespace {

TEST(CommandWordBreakTest, NamesTheFirstCharacterThatSplitsOrMatches) {
  const struct {
    const char* path;
    char expected;
  } cases[] = {
      {"C:\\BBS\\DL.LOG", '\0'},
      {"BBS/DIR1.d$$", '\0'},
      {"DL-LOG_1.#!~", '\0'},
      {"my logs\\DL.LOG", ' '},
      {"DL\t.LOG", '\t'},
      {"DL?.LOG", '?'},
      {"*.LOG", '*'},
      {"A+B", '+'},
      {"A,B", ','},
      {"A;B", ';'},
      {"A=B", '='},
      {"A<B", '<'},
      {"A>NUL", '>'},
      {"A|B", '|'},
      {"A?B C", '?'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandWordBreak(c.path), c.expected) << c.path;
  }
}

FileIdentity Existing(uint64_t inode, uint64_t directory, const char* entry) {
  return FileIdentity{.exists = true,
                      .device = 1,
                      .inode = inode,
                      .directory_exists = true,
                      .directory_device = 1,
                      .directory_inode = directory,
                      .entry = entry};
}

FileIdentity NotMade(uint64_t directory, const char* entry) {
  return FileIdentity{.directory_exists = true,
                      .directory_device = 1,
                      .directory_inode = directory,
                      .entry = entry};
}

const RunFile* AddFile(RunFiles& files, const char* name, FileIdentity identity,
                       bool by_entry_only = false) {
  return files.Add(RunFile{"file", name, std::move(identity), by_entry_only});
}

TEST(RunFilesTest, OneFileUnderTwoNamesIsFound) {
  RunFiles files;
  EXPECT_EQ(AddFile(files, "LOG", Existing(10, 2, "DL.LOG")), nullptr);
  EXPECT_EQ(AddFile(files, "ARC", Existing(11, 2, "DL.ARC")), nullptr);
  // A second link, or a link from another directory.
  const RunFile* earlier = AddFile(files, "LINK", Existing(10, 3, "OTHER"));
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(earlier->name, "LOG");
  // The same inode number on another device is another file.
  FileIdentity elsewhere = Existing(11, 4, "DL.ARC");
  elsewhere.device = 2;
  EXPECT_EQ(AddFile(files, "ELSEWHERE", elsewhere), nullptr);
}

TEST(RunFilesTest, FilesNotMadeYetMeetByTheirEntry) {
  RunFiles files;
  EXPECT_EQ(AddFile(files, "BULL", NotMade(2, "NEW.BBS")), nullptr);
  EXPECT_EQ(AddFile(files, "OTHER DIR", NotMade(3, "NEW.BBS")), nullptr);
  const RunFile* earlier = AddFile(files, "ARC", NotMade(2, "NEW.BBS"));
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(earlier->name, "BULL");
  // Without a directory there is no entry to meet in.
  FileIdentity nowhere = NotMade(5, "X");
  nowhere.directory_exists = false;
  EXPECT_EQ(AddFile(files, "A", nowhere), nullptr);
  EXPECT_EQ(AddFile(files, "B", nowhere), nullptr);
}

TEST(RunFilesTest, WorkingCopiesMeetOtherFilesByNameOnly) {
  RunFiles files;
  EXPECT_EQ(AddFile(files, "DIR1", Existing(20, 2, "DIR1")), nullptr);
  EXPECT_EQ(AddFile(files, "LOG", Existing(21, 2, "DIR2.D$$")), nullptr);
  // A working copy left by a stopped run may be a second name of its
  // listing: it is removed before the new one is made, so that is no clash.
  EXPECT_EQ(AddFile(files, "DIR1.d$$", Existing(20, 2, "DIR1.d$$"), true), nullptr);
  const RunFile* earlier = AddFile(files, "DIR2.d$$", Existing(21, 2, "DIR2.D$$"), true);
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(earlier->name, "LOG");
  // Working copies are made one after another, never beside each other.
  EXPECT_EQ(AddFile(files, "DIR3.d$$", NotMade(2, "DIR3.D$$"), true), nullptr);
  EXPECT_EQ(AddFile(files, "dir3.d$$", NotMade(2, "DIR3.D$$"), true), nullptr);
}

}  // namespace
}  // namespace dlcount
