#include "listing/filtered_name_set.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace dlcount {
namespace {

// Walks every position of `name` as a matcher does and returns the value of
// each text met, keyed by where it stands. Fails the test when the walk stops
// at a prefix that does begin a text of `texts`.
std::map<std::pair<size_t, size_t>, uint32_t> Walk(const FilteredNameSet& set,
                                                   const std::map<std::string, uint32_t>& texts,
                                                   const std::string& name) {
  std::map<std::pair<size_t, size_t>, uint32_t> met;
  for (size_t start = 0; start < name.size(); ++start) {
    uint64_t hash = FilteredNameSet::kSeed;
    for (size_t i = start; i < name.size() && i < start + FilteredNameSet::kMaxLength; ++i) {
      hash = FilteredNameSet::Step(hash, static_cast<uint8_t>(name[i]));
      std::string prefix = name.substr(start, i + 1 - start);
      bool goes_on = set.Visit(prefix, hash, [&](uint32_t value) {
        met[{start, prefix.size()}] = value;
      });
      if (goes_on) continue;
      auto next = texts.lower_bound(prefix);
      EXPECT_FALSE(next != texts.end() && next->first.starts_with(prefix))
          << "the walk stopped at '" << prefix << "' in '" << name << "'";
      break;
    }
  }
  return met;
}

TEST(FilteredNameSetTest, AWalkMeetsExactlyTheTextsThatOccur) {
  std::mt19937 random(4711);
  const std::string alphabet = "AB.Z";
  auto text = [&](size_t max_length) {
    std::string s(1 + random() % max_length, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (uint64_t cells : {FilteredNameSet::kLargestFilter, FilteredNameSet::kSmallestFilter}) {
    for (int round = 0; round < 40; ++round) {
      FilteredNameSet set(cells);
      std::map<std::string, uint32_t> texts;
      for (int i = random() % 300; i > 0; --i) {
        std::string t = text(FilteredNameSet::kMaxLength);
        set.Insert(t) += 1;
        texts[t] += 1;
      }
      set.Seal();
      for (int entry = 0; entry < 20; ++entry) {
        std::string name = text(16);
        std::map<std::pair<size_t, size_t>, uint32_t> expected;
        for (size_t start = 0; start < name.size(); ++start) {
          for (size_t length = 1;
               length <= FilteredNameSet::kMaxLength && start + length <= name.size(); ++length) {
            auto it = texts.find(name.substr(start, length));
            if (it != texts.end()) expected[{start, length}] = it->second;
          }
        }
        ASSERT_EQ(Walk(set, texts, name), expected) << name << " cells " << cells;
      }
    }
  }
}

TEST(FilteredNameSetTest, InsertKeepsOneValuePerText) {
  FilteredNameSet set;
  EXPECT_TRUE(set.empty());
  set.Insert("") = 7;
  EXPECT_TRUE(set.empty());  // the empty text is not in the table
  EXPECT_EQ(set.empty_value(), 7u);
  EXPECT_EQ(set.Insert("FOO.ZIP"), 0u);
  set.Insert("FOO.ZIP") = 3;
  // Enough texts to grow the table several times over.
  for (int i = 0; i < 1000; ++i) set.Insert("N" + std::to_string(i)) = i + 1;
  EXPECT_EQ(set.Insert("FOO.ZIP"), 3u);
  EXPECT_EQ(set.Insert("N999"), 1000u);
  EXPECT_FALSE(set.empty());
}

}  // namespace
}  // namespace dlcount
