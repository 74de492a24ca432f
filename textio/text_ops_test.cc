/*
 * Holds the trimming, slicing, counting and searching helpers to literal results, mostly at their
 * edges: empty text, a length beyond the text, a position behind its end. The tests share nothing
 * and can run in any order.
 */
#include "textio/text_ops.h"

#include <gtest/gtest.h>

namespace dlcount {
namespace {

// A tab is not a blank here: it stops the trimming from either side, and text of blanks alone
// becomes empty.
TEST(TextOpsTest, TrimmingRemovesBlanksOnly) {
  EXPECT_EQ(TrimLeft("  \ta b  "), "\ta b  ");
  EXPECT_EQ(TrimRight("  a b \t  "), "  a b \t");
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(Trim(""), "");
}

TEST(TextOpsTest, FirstAndLastCharsTakeTheWholeOfAShortText) {
  EXPECT_EQ(FirstChars("FOO.ZIP", 3), "FOO");
  EXPECT_EQ(FirstChars("FOO", 13), "FOO");
  EXPECT_EQ(LastChars("FOO.ZIP", 3), "ZIP");
  EXPECT_EQ(LastChars("ZI", 3), "ZI");
  EXPECT_EQ(LastChars("ZIP", 0), "");
}

// The word has ten letters, so position 10 still yields the last one and 11 yields nothing. Asking
// for ten from position 8 gives the three that are left.
TEST(TextOpsTest, MidCharsCountsFromOne) {
  EXPECT_EQ(MidChars("Downloaded", 3, 4), "wnlo");
  EXPECT_EQ(MidChars("Downloaded", 8, 10), "ded");
  EXPECT_EQ(MidChars("Downloaded", 10, 1), "d");
  EXPECT_EQ(MidChars("Downloaded", 11, 1), "");
  EXPECT_EQ(MidChars("", 1, 1), "");
}

TEST(TextOpsTest, CountedTakesTheSingularForOneOnly) {
  EXPECT_EQ(Counted(1, "entry", "entries"), "1 entry");
  EXPECT_EQ(Counted(0, "entry", "entries"), "0 entries");
  EXPECT_EQ(Counted(2, "entry", "entries"), "2 entries");
  // 2^24 is written with all its digits, where NumberText would switch to an exponent.
  EXPECT_EQ(Counted(16777216.0f, "download", "downloads"), "16777216 downloads");
}

// Matching is case-sensitive. An empty needle is found at position 1, except in an empty haystack,
// which is answered with 0 before any search.
TEST(TextOpsTest, ContainmentPosition) {
  struct Case {
    const char* haystack;
    const char* needle;
    size_t position;
  } cases[] = {
      {"QWK", "QW", 1}, {"QWK", "WK", 2}, {"qwk", "QW", 0}, {"ZIP", "CAP", 0}, {"CA", "CAP", 0},
      {"abc", "", 1},   {"", "", 0},      {"", "a", 0},     {"aXbXc", "X", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainmentPosition(c.haystack, c.needle), c.position)
        << '"' << c.haystack << "\" / \"" << c.needle << '"';
  }
}

}  // namespace
}  // namespace dlcount
