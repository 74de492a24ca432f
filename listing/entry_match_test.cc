#include "listing/entry_match.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "display/status_screen.h"
#include "intake/tally_file.h"
#include "testing/plain_entry_match.h"
#include "testing/test_dir.h"
#include "textio/text_ops.h"

namespace dlcount {
namespace {

// The tally file lives in the test's current directory.
class EntryMatchTest : public TempDirTest {
 protected:
  void WriteTally(const std::vector<std::string>& names, int stale_records = 0) {
    std::ofstream out(tally_, std::ios::binary | std::ios::trunc);
    for (const std::string& name : names) out << TallyField(name);
    for (int i = 0; i < stale_records; ++i) out << TallyField("STALE");
  }

  // One entry through `indexed` and through the plain matcher, from the same
  // screen: the counts and the whole final screen (cells, cursor, colours)
  // must agree.
  void ExpectSameAsPlain(IndexedEntryMatcher& indexed, int64_t records, const std::string& entry,
                         float m) {
    PlainEntryMatcher plain(tally_, records);
    StatusScreen fast, slow;
    for (StatusScreen* screen : {&fast, &slow}) {
      screen->Banner();
      screen->EntryHeader(1, 1, "DIR1", entry);
    }
    float fast_count = indexed.MatchEntry(entry, m, fast);
    float slow_count = plain.MatchEntry(entry, m, slow);
    ASSERT_EQ(fast_count, slow_count) << "entry '" << entry << "'";
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(fast.screen().RowText(row), slow.screen().RowText(row))
          << "entry '" << entry << "' row " << row;
    }
    ASSERT_TRUE(fast.screen().frame() == slow.screen().frame()) << "entry '" << entry << "'";
    ASSERT_EQ(fast.screen().foreground(), slow.screen().foreground());
  }

  // The entries in turn through one indexed matcher, each as the plain
  // matcher sees it; then the distinct names that none of them holds.
  void ExpectSameOnEntries(const std::vector<std::string>& names,
                           const std::vector<std::string>& entries, float m) {
    WriteTally(names, 2);
    const auto records = static_cast<int64_t>(names.size());
    IndexedEntryMatcher indexed(tally_, records);
    std::set<std::string> nowhere;
    for (const std::string& name : names) nowhere.insert(std::string(Trim(TallyField(name))));
    for (const std::string& entry : entries) {
      ExpectSameAsPlain(indexed, records, entry, m);
      if (HasFatalFailure()) return;
      std::erase_if(nowhere,
                    [&](const std::string& name) { return ContainmentPosition(entry, name) >= 1; });
    }
    ASSERT_EQ(indexed.NamesMatchedNowhere(), static_cast<int64_t>(nowhere.size()));
  }

  std::string tally_ = "NAMES.DAT";
};

TEST_F(EntryMatchTest, ContainmentRules) {
  const std::vector<std::string> names = {"O.ZIP", "FOO.ZIP", "foo.zip", "", "LONGFILENAME.ZIP",
                                          "ZI",    "FOO.ZIP"};
  WriteTally(names, 10);
  struct Case {
    const char* entry;
    float matches;
  };
  // Each record adds 1 when its whole name occurs in the entry name; FOO.ZIP
  // stands twice, the empty name occurs in every entry name but the empty one.
  const Case cases[] = {
      {"FOO.ZIP", 5},                         // O.ZIP, FOO.ZIP twice, the empty name, ZI
      {"ZOO.ZIP", 3},                         // O.ZIP, the empty name, ZI
      {"O.ZIP", 3},                           // O.ZIP, the empty name, ZI
      {"FOO.ZI", 2},                          // the empty name, ZI
      {"foo.zip", 2},                         // foo.zip, the empty name
      {"", 0},          {"LONGFILENAME", 2},  // the name as cut to 12, the empty name
      {"XFOO.ZIPX", 5},
  };
  for (const Case& c : cases) {
    ScreenEvents screen;
    IndexedEntryMatcher indexed(tally_, static_cast<int64_t>(names.size()));
    PlainEntryMatcher plain(tally_, static_cast<int64_t>(names.size()));
    EXPECT_EQ(plain.MatchEntry(c.entry, 7, screen), c.matches) << c.entry;
    EXPECT_EQ(indexed.MatchEntry(c.entry, 7, screen), c.matches) << c.entry;
  }
}

TEST_F(EntryMatchTest, NoRecordsMeansNoEventsAndNoMatches) {
  WriteTally({}, 3);
  IndexedEntryMatcher indexed(tally_, 0);
  StatusScreen screen;
  screen.EntryHeader(1, 1, "DIR1", "A.ZIP");
  CellFrame before = screen.screen().frame();
  EXPECT_EQ(indexed.MatchEntry("A.ZIP", 0, screen), 0);
  EXPECT_TRUE(screen.screen().frame() == before);
}

TEST_F(EntryMatchTest, AgreesWithThePlainMatcherOnGeneratedTallies) {
  std::mt19937 random(20261222);
  const std::string alphabet = "AB.ZO";
  auto text = [&](int max_length) {
    std::string s(random() % (max_length + 1), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 150; ++round) {
    std::vector<std::string> names(random() % 40);
    for (std::string& name : names) {
      name = random() % 4 == 0 ? "" : text(14);
      if (random() % 5 == 0) name = " " + name;  // a quoted name with a leading blank
    }
    std::vector<std::string> entries(8);
    for (std::string& entry : entries) entry = random() % 4 == 0 ? "" : Trim(text(13));
    float m = static_cast<float>(names.size() + (random() % 3 == 0 ? 10000000 : 0));
    ExpectSameOnEntries(names, entries, m);
    if (HasFatalFailure()) return;
  }
}

// Name sets that make the most of the index's walks: texts inside texts,
// every byte, full nodes.
TEST_F(EntryMatchTest, AgreesWithThePlainMatcherOnNameSetsThatStrainTheIndex) {
  std::vector<std::string> chain, every_byte, pairs, shifted;
  for (size_t n = 1; n <= 12; ++n) chain.push_back(std::string(n, 'A'));
  for (int c = 0; c < 256; ++c) {
    if (c != ' ') every_byte.push_back(std::string(1, static_cast<char>(c)) + "\xFF");
  }
  const std::string pair_bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_$";
  for (char a : pair_bytes) {
    pairs.push_back(std::string(1, a));
    for (char b : pair_bytes) pairs.push_back(std::string{a, b});
  }
  const std::string long_name = "ABCDEFGHIJKLMNOP";
  for (size_t start = 0; start < long_name.size(); ++start) {
    shifted.push_back(long_name.substr(start, 12));
  }
  std::vector<std::string> repeated(300, "ZIP");
  repeated.insert(repeated.end(), {"A.ZIP", ".ZIP", "IP", "P", "ZIPZIP", "ZIP.ZIP"});
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"each name a prefix of the next",
       chain,
       {std::string(13, 'A'), "AAAAA", "BAAAB", "AB", std::string(12, 'A') + "B", ""}},
      {"every byte, with one after it",
       every_byte,
       {std::string("\0\xFF\x01\xFF", 4), "\xFF\xFF\xFF", std::string("A\xFF") + "B\xFF~\xFF",
        "\xFE\xFF.ZIP"}},
      {"every pair of forty bytes",
       pairs,
       {"ABCDEFGHIJKLM", "$$$$$$$$$$$$$", "9_-.ZIP", "A", "Q-Q-Q-Q-Q-Q-Q", "abc"}},
      {"one long name from each position",
       shifted,
       {"ABCDEFGHIJKLM", "BCDEFGHIJKLMN", "EFGHIJKLMNOPQ", "MNOP", "ABCDEFGHIJKL"}},
      {"one name many times, and its extension in others",
       repeated,
       {"ZIPZIP.ZIP", "A.ZIP", "ZI", "P", "X.ZIPX", "ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameOnEntries(c.names, c.entries, static_cast<float>(c.names.size()));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace dlcount

namespace dlcount {
namespace {

// A name counts as matched once any entry holds it, on any listing; the
// empty name is held by every entry with a name.
TEST(NamesMatchedNowhere, ListedOnceEachWithTheirDownloadsInByteOrder) {
  std::string records;
  for (const char* name : {"C.ZIP", "A.ZIP", "b.zip", "C.ZIP", "", "OLD.ARC"}) {
    records += TallyField(name);
  }
  std::unique_ptr<IndexedEntryMatcher> matcher = IndexedEntryMatcher::OverRecords(records);
  ScreenEvents screen;
  EXPECT_EQ(matcher->NamesMatchedNowhereListed(), std::vector<NameDownloads>{});
  matcher->MatchEntry("DATA.ZIP", 6, screen);
  matcher->MatchEntry("", 6, screen);
  EXPECT_EQ(matcher->NamesMatchedNowhere(), 3);
  EXPECT_EQ(matcher->NamesMatchedNowhereListed(),
            (std::vector<NameDownloads>{{"C.ZIP", 2}, {"OLD.ARC", 1}, {"b.zip", 1}}));
  matcher->MatchEntry("OLD.ARC", 6, screen);
  EXPECT_EQ(matcher->NamesMatchedNowhereListed(),
            (std::vector<NameDownloads>{{"C.ZIP", 2}, {"b.zip", 1}}));
}

}  // namespace
}  // namespace dlcount
