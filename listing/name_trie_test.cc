#include "listing/name_trie.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace dlcount {
namespace {

// The trie of `texts` against the set itself: the distinct texts numbered in
// byte order, every text found under its number, and the walk along each
// probe meeting exactly the texts the probe begins with.
void ExpectSameAsTheSet(const std::vector<std::string>& texts,
                        const std::vector<std::string>& probes) {
  NameTrie::Builder builder;
  for (const std::string& text : texts) builder.Add(text);
  const NameTrie trie = builder.Build();
  std::map<std::string, uint32_t> numbers;
  for (const std::string& text : texts) numbers.emplace(text, 0);
  uint32_t number = 0;
  for (auto& [text, n] : numbers) n = ++number;
  ASSERT_EQ(trie.size(), numbers.size());
  for (const std::vector<std::string>* some : {&texts, &probes}) {
    for (const std::string& probe : *some) {
      std::vector<uint32_t> met, wanted;
      trie.Prefixes(probe, [&](uint32_t n) { met.push_back(n); });
      for (size_t length = 1; length <= probe.size(); ++length) {
        auto it = numbers.find(probe.substr(0, length));
        if (it != numbers.end()) wanted.push_back(it->second);
      }
      ASSERT_EQ(met, wanted) << "probe '" << probe << "'";
      auto it = numbers.find(probe);
      ASSERT_EQ(trie.Find(probe), it == numbers.end() ? 0 : it->second)
          << "probe '" << probe << "'";
    }
  }
}

TEST(NameTrieTest, AnEmptyTrieHoldsNothing) {
  NameTrie trie;
  EXPECT_EQ(trie.size(), 0u);
  EXPECT_EQ(trie.Find(""), 0u);
  trie.Prefixes("ABC", [](uint32_t) { ADD_FAILURE(); });
  ExpectSameAsTheSet({}, {"A", std::string(1, '\0'), std::string(300, '\xFF')});
}

TEST(NameTrieTest, HoldsExactlyItsTexts) {
  std::mt19937 random(4711);
  auto text = [&](const std::string& alphabet, size_t most) {
    std::string s(1 + random() % most, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  // Few bytes give deep shared prefixes; every byte gives many blocks, most
  // of them closed while the trie is made; all one- and two-byte texts fill
  // nodes of 256 children.
  for (const std::string& alphabet : {std::string("AB.Z"), every_byte}) {
    std::vector<std::string> texts(alphabet.size() < 8 ? 300 : 10000);
    for (std::string& t : texts) t = text(alphabet, NameTrie::kMaxLength);
    std::vector<std::string> probes(2000);
    for (std::string& p : probes) {
      p = random() % 2 == 0 ? texts[random() % texts.size()] : text(alphabet, 13);
      if (random() % 3 == 0) p += text(alphabet, 3);
    }
    ExpectSameAsTheSet(texts, probes);
    if (HasFatalFailure()) return;
  }
  // Repeats over several batches of sorting, later ones before and among
  // the texts of the first.
  std::vector<std::string> repeated(150000);
  for (size_t i = 0; i < repeated.size(); ++i) {
    repeated[i] = (i < 70000 ? "R" : "Q") + std::to_string(random() % 7000);
  }
  ExpectSameAsTheSet(repeated, {"R", "R1", "Q70000", "S"});
  ExpectSameAsTheSet({"ONE.ZIP"}, {"ONE.ZIP", "ONE.ZIPX", "ONE", "O", "NE.ZIP"});
  if (HasFatalFailure()) return;
  std::vector<std::string> pairs;
  for (int a = 0; a < 256; ++a) {
    pairs.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) pairs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  ExpectSameAsTheSet(pairs, {std::string(3, '\0'), "\xFF\xFF\xFF", "AB", "ZZ"});
}

}  // namespace
}  // namespace dlcount
