/*
 * Tests how names written in the old style, with drive letters, backslashes and any letter case,
 * are turned into host paths, and which names are refused. The rules for short names are checked
 * on plain strings. The ResolveName tests create real files through TempDirTest and use relative
 * names, so they depend on the test directory being the current one and on a file system that
 * tells letter case apart.
 */
#include "platform/file_names.h"

#include "gtest/gtest.h"
#include "platform/test_dir.h"

namespace dlcount {
namespace {

// The limits are met from both sides: `ABCDEFGH.ABC` has 8 and 3 characters and passes, while nine
// in the base or four in the extension fail. A dot needs something on both sides of it, and bytes
// above 127 are accepted.
TEST(ShortNameTest, FollowsTheEightDotThreeRules) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"DIR1", true},          {"NAMES.DAT", true},     {"ABCDEFGH.ABC", true},
      {"dir1.d$$", true},      {"~1", true},            {"\xB0\xDB.\xC4", true},
      {"ABCDEFGHI", false},    {"A.ABCD", false},       {"DIR1.LST.d$$", false},
      {".LST", false},         {"DIR1.", false},        {"", false},
      {"A B", false},          {"A\tB", false},         {"A+B", false},
      {"A*", false},           {"A?", false},           {"A;B", false},
      {"A,B", false},          {"A=B", false},          {"A[1]", false},
      {"A|B", false},          {"A\"B", false},         {"A<B", false},
      {"A>B", false},          {"A:B", false},          {"A\\B", false},
      {"A/B", false},          {".", false},            {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShortName(c.name), c.valid) << c.name;
}

class ResolveNameTest : public TempDirTest {
 protected:
  // Expects success, and puts the name and the reason in the failure message; refusals therefore
  // have to call ResolveName directly.
  static std::string Resolve(std::string_view name, NameUse use = NameUse::kRead) {
    std::string host, reason;
    EXPECT_TRUE(ResolveName(name, use, &host, &reason)) << name << ": " << reason;
    return host;
  }
};

TEST_F(ResolveNameTest, DropsDriveLettersAndAcceptsBothSeparators) {
  struct Case {
    const char* name;
    const char* host;
  } cases[] = {
      {"C:\\NOSUCHDIR\\DL.LOG", "/NOSUCHDIR/DL.LOG"},
      {"C:DL.LOG", "DL.LOG"},
      {"d:sub\\x.txt", "sub/x.txt"},
      {"sub/x.txt", "sub/x.txt"},
      {"a\\\\b//c", "a/b/c"},
      {"\\", "/"},
      {"C:", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.name), c.host) << c.name;
}

TEST_F(ResolveNameTest, FindsEveryComponentInAnyCase) {
  MakeDir("Sub");
  WriteFile("Sub/Inner.Dat", "x");
  WriteFile("CFG.TXT", "x");
  EXPECT_EQ(Resolve("cfg.txt"), "CFG.TXT");
  EXPECT_EQ(Resolve("SUB\\INNER.DAT"), "Sub/Inner.Dat");
  // Writing to a file that does not exist yet still finds the directory as `Sub`, while the new
  // last part keeps the spelling it was given.
  EXPECT_EQ(Resolve("c:sub\\new.txt", NameUse::kWrite), "Sub/new.txt");
  // A missing directory keeps its spelling, and so does everything below it.
  EXPECT_EQ(Resolve("NONE\\Inner.Dat"), "NONE/Inner.Dat");
  // Absolute names are looked up from the root, component by component.
  std::string absolute = dir();
  for (char& c : absolute) c = c == '/' ? '\\' : c;
  // The temporary directory's own path is spelt exactly, so just the last two parts need a search
  // without regard to case.
  EXPECT_EQ(Resolve(absolute + "\\SUB\\inner.dat"), dir() + "/Sub/Inner.Dat");
}

TEST_F(ResolveNameTest, ExactSpellingWinsThenFirstMatchInByteOrder) {
  WriteFile("names.DAT", "1");
  WriteFile("Names.dat", "2");
  WriteFile("NAMES.DAT", "3");
  EXPECT_EQ(Resolve("names.DAT"), "names.DAT");
  EXPECT_EQ(Resolve("Names.dat"), "Names.dat");
  // None of the three files has this exact spelling. Capitals sort before small letters in byte
  // order, so `NAMES.DAT` comes ahead of `Names.dat` and `names.DAT`.
  EXPECT_EQ(Resolve("names.dat"), "NAMES.DAT");
  MakeDir("dir");
  MakeDir("DIR");
  WriteFile("DIR/F", "x");
  WriteFile("dir/f", "x");
  // `DIR` is chosen before `f` is looked at, and the search does not go back to `dir`, although
  // that one holds the exact `f`.
  EXPECT_EQ(Resolve("Dir\\f"), "DIR/F");
}

TEST_F(ResolveNameTest, OnlyAsciiLettersFoldCase) {
  WriteFile("\x84.TXT", "x");  // a code page 437 letter: not folded
  std::string host, reason;
  // The extension would match in either case, so the first byte alone keeps the two names apart.
  ASSERT_TRUE(ResolveName("\x8E.txt", NameUse::kRead, &host, &reason));
  EXPECT_EQ(host, "\x8E.txt");
}

TEST_F(ResolveNameTest, RefusesWhatCannotBeAFile) {
  struct Case {
    const char* name;
    NameUse use;
    const char* reason;
  } cases[] = {
      {"", NameUse::kRead, "empty file name"},
      {"DIR1.LST.d$$", NameUse::kWrite, "not a valid short file name"},
      {"C:\\BBS\\LONGFILENAME", NameUse::kWrite, "not a valid short file name"},
      {"SUB\\", NameUse::kWrite, "not a valid short file name"},
  };
  for (const Case& c : cases) {
    // The preset value shows that a refused name leaves the output path untouched.
    std::string host = "unchanged", reason;
    EXPECT_FALSE(ResolveName(c.name, c.use, &host, &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_EQ(host, "unchanged") << c.name;
  }
  // Files that are only read, and directories, may have any name.
  EXPECT_EQ(Resolve("DIR1.LST.d$$"), "DIR1.LST.d$$");
  // For writing, the short-name rule applies to the last component alone.
  EXPECT_EQ(Resolve("LONGDIRECTORY\\NAMES.DAT", NameUse::kWrite), "LONGDIRECTORY/NAMES.DAT");
}

}  // namespace
}  // namespace dlcount
