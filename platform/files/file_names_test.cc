/*
 * Checks the name rules that apply before a file is touched: the form of a short name, and the
 * names ResolveName refuses together with the reason it reports. Neither test creates a file, so
 * names come back in the spelling they were given.
 */
#include "platform/files/file_names.h"

#include "gtest/gtest.h"

namespace dlcount {
namespace {

// The limits are 8 characters before the dot and 3 after: ABCDEFGH.ABC passes, while ABCDEFGHI and
// A.ABCD are one too long. Bytes above 0x7F are accepted.
TEST(ShortNameTest, FollowsTheEightDotThreeRules) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"DIR1", true},       {"NAMES.DAT", true}, {"ABCDEFGH.ABC", true},
      {"dir1.d$$", true},   {"~1", true},        {"\xB0\xDB.\xC4", true},
      {"ABCDEFGHI", false}, {"A.ABCD", false},   {"DIR1.LST.d$$", false},
      {".LST", false},      {"DIR1.", false},    {"", false},
      {"A B", false},       {"A\tB", false},     {"A+B", false},
      {"A*", false},        {"A?", false},       {"A;B", false},
      {"A,B", false},       {"A=B", false},      {"A[1]", false},
      {"A|B", false},       {"A\"B", false},     {"A<B", false},
      {"A>B", false},       {"A:B", false},      {"A\\B", false},
      {"A/B", false},       {".", false},        {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShortName(c.name), c.valid) << c.name;
}

TEST(ResolveNameRulesTest, RefusesWhatCannotBeAFile) {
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
    // The preset value shows that a refusal leaves the caller's host path alone and fills in only
    // the reason.
    std::string host = "unchanged", reason;
    EXPECT_FALSE(ResolveName(c.name, c.use, &host, &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_EQ(host, "unchanged") << c.name;
  }
  // Files that are only read, and directories, may have any name.
  std::string host, reason;
  EXPECT_TRUE(ResolveName("DIR1.LST.d$$", NameUse::kRead, &host, &reason));
  EXPECT_EQ(host, "DIR1.LST.d$$");
  EXPECT_TRUE(ResolveName("LONGDIRECTORY\\NAMES.DAT", NameUse::kWrite, &host, &reason));
  // HostPathIn supplies the platform's own separator, so one expectation serves both.
  EXPECT_EQ(host, HostPathIn("LONGDIRECTORY", "NAMES.DAT"));
}

}  // namespace
}  // namespace dlcount
