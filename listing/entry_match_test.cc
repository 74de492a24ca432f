#include "listing/entry_match.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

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

  // Both matchers for one entry, from the same screen: the counts and the
  // whole final screen (cells, cursor, colours) must agree.
  void ExpectSameAsPlain(const std::vector<std::string>& names, const std::string& entry, float m,
                         uint64_t max_filter_cells) {
    IndexedEntryMatcher indexed(tally_, static_cast<int64_t>(names.size()), max_filter_cells);
    PlainEntryMatcher plain(tally_, static_cast<int64_t>(names.size()));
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

  // Random tallies and entry names, both matchers on each.
  void AgreeOnGeneratedTallies(uint64_t max_filter_cells);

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
  // Small filters let nearly every text through to the table.
  for (uint64_t cells : {FilteredNameSet::kLargestFilter, FilteredNameSet::kSmallestFilter}) {
    AgreeOnGeneratedTallies(cells);
    if (HasFatalFailure()) return;
  }
}

void EntryMatchTest::AgreeOnGeneratedTallies(uint64_t max_filter_cells) {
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
    WriteTally(names, random() % 4);
    for (int entry_round = 0; entry_round < 8; ++entry_round) {
      std::string entry(random() % 4 == 0 ? "" : Trim(text(13)));
      float m = static_cast<float>(names.size() + (random() % 3 == 0 ? 10000000 : 0));
      ExpectSameAsPlain(names, entry, m, max_filter_cells);
      if (HasFatalFailure()) return;
    }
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
