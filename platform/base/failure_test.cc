/*
 * Checks that ShownPath escapes control bytes and cuts a long path after 200 characters, and that
 * Failure joins its three parts into what() while path() keeps the raw bytes.
 */
#include "platform/base/failure.h"

#include <gtest/gtest.h>

namespace dlcount {
namespace {

TEST(FailureTest, PathsAreShownEscapedAndCut) {
  struct Case {
    std::string path;
    std::string shown;
  } cases[] = {
      {"C:\\BBS\\DL.LOG", "C:\\BBS\\DL.LOG"},
      {"A\x1b[2J\tB\x7f\n", "A\\x1B[2J\\x09B\\x7F\\x0A"},
      {std::string("\0Z", 2), "\\x00Z"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "..."},
      {"\xC3\xA9", "\xC3\xA9"},  // bytes above 127 stay as they are
  };
  for (const Case& c : cases) EXPECT_EQ(ShownPath(c.path), c.shown) << c.path;
  EXPECT_STREQ(Failure("cannot open listing", "D\x01R", "gone").what(),
               "cannot open listing D\\x01R: gone");
  EXPECT_EQ(Failure("cannot open listing", "D\x01R", "gone").path(), "D\x01R");
  // With operation and path both empty, neither the blank nor the colon that would join them is
  // left in front of the reason.
  EXPECT_STREQ(Failure("", "", "the reason alone").what(), "the reason alone");
}

}  // namespace
}  // namespace dlcount
