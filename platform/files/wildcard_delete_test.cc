/*
 * Checks the wildcard rules on bare strings through a table, then DeleteFiles on real files in a
 * test directory. The deletion tests compare both the returned count and what is left, so a file
 * wrongly taken shows as well as one wrongly kept. Failure texts are compared whole, which fixes
 * the name as the caller spelled it and the reason.
 */
#include "platform/files/wildcard_delete.h"

#include <cerrno>

#include "gtest/gtest.h"
#include "platform/base/fault.h"
#include "platform/files/files.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

TEST(WildcardTest, FollowsTheOldPlatformsRules) {
  // The names with a byte above ASCII are written as two literals because a hex escape takes in
  // every hex digit after it, and would swallow the 1.
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.TMP", "a.tmp", true},  // ASCII letters in either case
      {"*.Tmp", "A.TMPX", false},
      {"X?.LOG", "x1.log", true},
      {"X?.LOG", "X22.LOG", false},
      {"A**B", "AB", true},
      {"*A", "bA", true},
      {"*.*", "NOEXT", true},  // NAME.* also matches NAME
      {"NAME.*", "NAME", true},
      {"NAME.*", "NAMEX", false},
      {"*", ".hidden", false},  // hidden from a pattern without the dot
      {".*", ".hidden", true},
      {"*", ".", false},
      {".*", "..", false},
      {"DIR?.D$$", "dir1.d$$", true},
      {"[A].LO?", "[a].log", true},  // brackets are themselves
      {"[A].LO?", "A.LOG", false},
      {"*]", "X]", true},
      {"\x8E*",
       "\x8E"
       "1",
       true},  // other bytes are only themselves
      {"\x84*",
       "\x8E"
       "1",
       false},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after one fails.
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcards(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

class WildcardDeleteTest : public TempDirTest {};

TEST_F(WildcardDeleteTest, DeleteFilesMatchesWildcardsInAnyCase) {
  for (const char* name : {"A.TMP", "b.tmp", "C.TXT", "NOEXT", ".hidden.tmp"}) WriteFile(name, "x");
  MakeDir("D.TMP");
  MakeDir("SUB");
  WriteFile("SUB/X1.LOG", "x");
  WriteFile("SUB/X22.LOG", "x");
  // A.TMP and b.tmp go. D.TMP matches too but is a directory, and .hidden.tmp needs a pattern that
  // starts with a dot.
  EXPECT_EQ(DeleteFiles("*.Tmp", "file"), 2);
  EXPECT_EQ(List(), (std::vector<std::string>{".hidden.tmp", "C.TXT", "D.TMP", "NOEXT", "SUB"}));
  EXPECT_EQ(DeleteFiles("c:sub\\x?.log", "file"), 1);
  EXPECT_EQ(List("SUB"), std::vector<std::string>{"X22.LOG"});
  // C.TXT and NOEXT go; SUB matches as well, having no extension, but stays as a directory.
  EXPECT_EQ(DeleteFiles("*.*", "file"), 2);  // also the name without an extension
  EXPECT_EQ(List(), (std::vector<std::string>{".hidden.tmp", "D.TMP", "SUB"}));
}

TEST_F(WildcardDeleteTest, DeletingNothingIsAFailure) {
  MakeDir("DIR1");
  EXPECT_EQ(FailureText([] { DeleteFiles("*.ZIP", "file"); }),
            "cannot delete file *.ZIP: No such file or directory");
  EXPECT_EQ(FailureText([] { DeleteFiles("C:\\BBS\\DL.LOG", "download log"); }),
            "cannot delete download log C:\\BBS\\DL.LOG: No such file or directory");
  // The same directory gives two reasons: asked for by name it is refused as a directory, while
  // under `DIR*` it is skipped, which leaves nothing deleted.
  EXPECT_EQ(FailureText([] { DeleteFiles("dir1", "file"); }),
            "cannot delete file dir1: Is a directory");
  EXPECT_EQ(FailureText([] { DeleteFiles("DIR*", "file"); }),
            "cannot delete file DIR*: No such file or directory");
  WriteFile("X.TXT", "x");
  // The name resolves and the file is an ordinary one, so the failure comes from the removal
  // itself, and the file must still be there afterwards.
  ArmFault(FileOp::kDelete, 1, EACCES);
  EXPECT_EQ(FailureText([] { DeleteFiles("x.txt", "file"); }),
            "cannot delete file x.txt: Permission denied");
  EXPECT_TRUE(FileExists("X.TXT"));
}

TEST_F(WildcardDeleteTest, AFileThisRunHasOpenCannotBeDeleted) {
  WriteFile("NUMBER.TMP", "5");
  InputFile in = InputFile::Open("number.tmp", "scratch number file");
  EXPECT_EQ(FailureText([] { DeleteFiles("number.tmp", "scratch number file"); }),
            "cannot delete scratch number file number.tmp: file is still open");
  // The refusal lasts only while the file is open: after Close the same call succeeds.
  in.Close();
  EXPECT_EQ(DeleteFiles("number.tmp", "scratch number file"), 1);
}

}  // namespace
}  // namespace dlcount
