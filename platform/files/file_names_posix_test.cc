// How names reach POSIX files: drives dropped, `/` between components, and
// each component looked up ignoring case.
#include <unistd.h>

#include <functional>

#include "gtest/gtest.h"
#include "platform/files/file_names.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class ResolveNameTest : public TempDirTest {
 protected:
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
  EXPECT_EQ(Resolve("c:sub\\new.txt", NameUse::kWrite), "Sub/new.txt");
  // A missing directory keeps its spelling, and so does everything below it.
  EXPECT_EQ(Resolve("NONE\\Inner.Dat"), "NONE/Inner.Dat");
  // Absolute names are looked up from the root, component by component.
  std::string absolute = dir();
  for (char& c : absolute) c = c == '/' ? '\\' : c;
  EXPECT_EQ(Resolve(absolute + "\\SUB\\inner.dat"), dir() + "/Sub/Inner.Dat");
}

TEST_F(ResolveNameTest, ExactSpellingWinsThenFirstMatchInByteOrder) {
  WriteFile("names.DAT", "1");
  WriteFile("Names.dat", "2");
  WriteFile("NAMES.DAT", "3");
  EXPECT_EQ(Resolve("names.DAT"), "names.DAT");
  EXPECT_EQ(Resolve("Names.dat"), "Names.dat");
  EXPECT_EQ(Resolve("names.dat"), "NAMES.DAT");
  MakeDir("dir");
  MakeDir("DIR");
  WriteFile("DIR/F", "x");
  WriteFile("dir/f", "x");
  EXPECT_EQ(Resolve("Dir\\f"), "DIR/F");
}

// A missing spelling is looked for either by reading the directory or, for
// a name with few letters or in a big directory, by trying every spelling:
// both must find the same entry.
TEST_F(ResolveNameTest, BigAndSmallDirectoriesFindTheSameSpelling) {
  MakeDir("small");
  MakeDir("big");
  for (int i = 0; i < 1500; ++i) WriteFile("big/F" + std::to_string(i), "");
  for (const std::string dir : {"small/", "big/"}) {
    for (const char* name : {"Names.D1", "nAMES.d1", "dir1.D$$", "ABCDEF.GH"}) {
      WriteFile(dir + name, "x");
    }
    // A dangling link is an entry of the directory too.
    ASSERT_EQ(::symlink("nowhere", (dir + "LINK.d$$").c_str()), 0);
  }
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"NAMES.d1", "Names.D1"}, {"names.D1", "Names.D1"},   {"DIR1.d$$", "dir1.D$$"},
      {"link.D$$", "LINK.d$$"}, {"abcdef.gh", "ABCDEF.GH"}, {"NEW.d$$", "NEW.d$$"},
  };
  auto expect_cases = [&](const std::string& how) {
    for (const Case& c : cases) {
      for (const std::string dir : {"small", "big"}) {
        EXPECT_EQ(Resolve(dir + "\\" + c.name, NameUse::kWrite), dir + "/" + c.found)
            << how << " " << dir << " " << c.name;
      }
    }
  };
  expect_cases("read whole");
  // Directories that keep changing behind the program's back are no longer
  // read whole for a lookup; the spellings are tried where that is cheaper.
  for (int round = 0; round < 3; ++round) {
    for (const std::string dir : {"small", "big"}) {
      Resolve(dir + "\\NEW.d$$", NameUse::kWrite);
      ::usleep(20000);
      WriteFile(dir + "/CHANGE", "");
      ::unlink((dir + "/CHANGE").c_str());
    }
  }
  expect_cases("after changes");
}

// What a reading of a directory found is used only while nothing but the
// announced changes of this process touched the directory.
TEST_F(ResolveNameTest, ADirectoryIsReadAgainWhenAnotherProgramChangedIt) {
  MakeDir("d");
  // Another program's change lands in a later clock tick than the last look.
  auto other_program = [](const std::function<void()>& change) {
    ::usleep(20000);
    change();
    OsForgetLooks();  // seen from this process's next step on
  };
  EXPECT_EQ(Resolve("d\\NEW.DAT", NameUse::kWrite), "d/NEW.DAT");
  other_program([] { WriteFile("d/new.dat", "x"); });
  EXPECT_EQ(Resolve("d\\NEW.DAT", NameUse::kWrite), "d/new.dat");
  other_program([] { ::unlink("d/new.dat"); });
  EXPECT_EQ(Resolve("d\\NEW.DAT", NameUse::kWrite), "d/NEW.DAT");

  // Announced: the entry is known at once, without a new reading.
  DirectoryChange created("d/Mixed.Dat");
  WriteFile("d/Mixed.Dat", "x");
  created.Done(true);
  EXPECT_EQ(Resolve("d\\MIXED.DAT", NameUse::kWrite), "d/Mixed.Dat");
  other_program([] { WriteFile("d/MIXED.dat", "x"); });
  EXPECT_EQ(Resolve("d\\mixed.DAT", NameUse::kWrite), "d/MIXED.dat");
  DirectoryChange deleted("d/MIXED.dat");
  ::unlink("d/MIXED.dat");
  OsForgetLooks();  // as the program's own delete call does
  deleted.Done(false);
  EXPECT_EQ(Resolve("d\\mixed.DAT", NameUse::kWrite), "d/Mixed.Dat");
  // A change that was not announced, even by this process, is seen too.
  other_program([] { ::unlink("d/Mixed.Dat"); });
  EXPECT_EQ(Resolve("d\\mixed.DAT", NameUse::kWrite), "d/mixed.DAT");
}

TEST_F(ResolveNameTest, OnlyAsciiLettersFoldCase) {
  WriteFile("\x84.TXT", "x");  // a code page 437 letter: not folded
  std::string host, reason;
  ASSERT_TRUE(ResolveName("\x8E.txt", NameUse::kRead, &host, &reason));
  EXPECT_EQ(host, "\x8E.txt");
}

}  // namespace
}  // namespace dlcount
