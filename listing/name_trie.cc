#include "listing/name_trie.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dlcount {

namespace {

constexpr uint32_t kBlockCells = 256;
constexpr size_t kBlockWords = kBlockCells / 64;
// A node's cells are looked for among the free cells of the last few blocks
// only, and among the first few of those that could hold its first child, so
// that placing a node costs a bounded number of tests however big the trie
// grows and whatever the texts are; a node that finds no place opens a new
// block, and the free cells of older blocks stay unused.
constexpr size_t kOpenBlocks = 16;
constexpr int kMostTries = 64;
// Texts added are sorted into the distinct ones in batches of at least this
// many.
constexpr size_t kMergeAfter = 65536;

// Eight bytes as a word whose first byte is the most significant.
uint64_t BigEndian(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    word = (word & 0x00000000FFFFFFFFull) << 32 | (word & 0xFFFFFFFF00000000ull) >> 32;
    word = (word & 0x0000FFFF0000FFFFull) << 16 | (word & 0xFFFF0000FFFF0000ull) >> 16;
    word = (word & 0x00FF00FF00FF00FFull) << 8 | (word & 0xFF00FF00FF00FF00ull) >> 8;
  }
  return word;
}

}  // namespace

// Gives each node of the sorted texts its cells, depth first.
class NameTrie::Placer {
 public:
  Placer(NameTrie& trie, const std::vector<Builder::Packed>& texts)
      : cells_(trie.cells_), numbers_(trie.numbers_), tails_(trie.tails_), texts_(texts) {
    used_.assign(cells_.size() / 64, 0);
    used_[0] = 1;  // the root
  }

  // Texts lo to hi - 1 begin with the bytes that lead to `node`, `depth` of
  // them; one of exactly that length is the node's own text.
  void Place(uint32_t node, size_t lo, size_t hi, size_t depth) {
    uint32_t ends_here = 0;
    if (lo < hi && texts_[lo].length() == depth) {
      numbers_[node] = static_cast<uint32_t>(lo + 1);
      ends_here = kTerminal;
      ++lo;
    }
    cells_[node].base = ends_here;
    if (lo == hi) return;
    if (hi - lo == 1 && depth > 0) {
      // The only text below: the rest of it is the node's tail.
      const Builder::Packed& text = texts_[lo];
      Tail tail{static_cast<uint32_t>(lo + 1), static_cast<uint8_t>(text.length() - depth), {}};
      for (size_t i = 0; i < tail.length; ++i) {
        tail.bytes[i] = static_cast<char>(text.byte(depth + i));
      }
      cells_[node].base = kTail | ends_here | static_cast<uint32_t>(tails_.size());
      tails_.push_back(tail);
      return;
    }
    uint8_t* labels = labels_[depth];
    uint32_t* starts = starts_[depth];
    size_t count = 0;
    for (size_t i = lo; i < hi; ++i) {
      const uint8_t label = texts_[i].byte(depth);
      if (count == 0 || labels[count - 1] != label) {
        labels[count] = label;
        starts[count++] = static_cast<uint32_t>(i);
      }
    }
    starts[count] = static_cast<uint32_t>(hi);
    const uint32_t base = FindBase(labels, count);
    cells_[node].base = ends_here | base;
    for (size_t j = 0; j < count; ++j) Take(base ^ labels[j], node);
    for (size_t j = 0; j < count; ++j) Place(base ^ labels[j], starts[j], starts[j + 1], depth + 1);
  }

 private:
  bool Used(uint32_t cell) const { return (used_[cell / 64] >> (cell % 64) & 1) != 0; }

  void Take(uint32_t cell, uint32_t parent) {
    used_[cell / 64] |= uint64_t{1} << (cell % 64);
    cells_[cell].parent = parent;
  }

  // The first word of the open blocks with a free cell, or the end.
  size_t FirstFreeWord() {
    const size_t blocks = used_.size() / kBlockWords;
    size_t word = blocks > kOpenBlocks ? (blocks - kOpenBlocks) * kBlockWords : 0;
    word = std::max(word, first_word_);
    while (word < used_.size() && used_[word] == ~uint64_t{0}) ++word;
    first_word_ = word;
    return word;
  }

  // The first cell of a new block.
  uint32_t NewBlock() {
    cells_.resize(cells_.size() + kBlockCells);
    numbers_.resize(cells_.size(), 0);
    used_.resize(used_.size() + kBlockWords, 0);
    return static_cast<uint32_t>(cells_.size() - kBlockCells);
  }

  // A base whose cells for all `labels` are free.
  uint32_t FindBase(const uint8_t* labels, size_t count) {
    size_t word = FirstFreeWord();
    int tries = 0;
    for (; word < used_.size() && tries < kMostTries; ++word) {
      for (uint64_t free = ~used_[word]; free != 0 && tries < kMostTries; free &= free - 1) {
        const uint32_t cell = static_cast<uint32_t>(word * 64) + std::countr_zero(free);
        const uint32_t base = cell ^ labels[0];
        size_t j = 1;
        while (j < count && !Used(base ^ labels[j])) ++j;
        if (j == count) return base;
        ++tries;
      }
    }
    return NewBlock() ^ labels[0];
  }

  std::vector<Cell>& cells_;
  std::vector<uint32_t>& numbers_;
  std::vector<Tail>& tails_;
  const std::vector<Builder::Packed>& texts_;
  std::vector<uint64_t> used_;  // a bit for each cell
  size_t first_word_ = 0;       // no free cell before this word
  // For each depth: the bytes that follow the node being placed, and where
  // the texts of each begin.
  uint8_t labels_[kMaxLength][kBlockCells];
  uint32_t starts_[kMaxLength][kBlockCells + 1];
};

NameTrie::NameTrie() : cells_(kBlockCells), numbers_(kBlockCells, 0) {}

void NameTrie::Builder::Add(std::string_view text) {
  uint8_t bytes[16] = {};
  std::copy(text.begin(), text.end(), bytes);
  added_.push_back({BigEndian(bytes),
                    (BigEndian(bytes + 8) & 0xFFFFFFFF00000000ull) | uint64_t{text.size()} << 28});
  // Merged once there are as many as the distinct texts: each merge costs
  // about as much as the texts it takes in.
  if (added_.size() >= std::max(kMergeAfter, distinct_.size())) Merge();
}

void NameTrie::Builder::Merge() {
  // Sorted by eleven bits of the words at a time, the least significant
  // first, each pass keeping the order of the one before: linear in the
  // number of texts.
  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  std::vector<Packed> sorted(added_.size());
  auto by = [&](auto digit) {
    std::vector<size_t> starts(kDigits + 1, 0);
    for (const Packed& text : added_) ++starts[digit(text) + 1];
    if (starts[digit(added_[0]) + 1] == added_.size()) return;
    for (size_t i = 1; i <= kDigits; ++i) starts[i] += starts[i - 1];
    for (const Packed& text : added_) sorted[starts[digit(text)]++] = text;
    added_.swap(sorted);
  };
  if (added_.empty()) return;
  for (int shift = 28; shift < 64; shift += kDigitBits) {
    by([shift](const Packed& text) { return static_cast<size_t>(text.low >> shift) % kDigits; });
  }
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    by([shift](const Packed& text) { return static_cast<size_t>(text.high >> shift) % kDigits; });
  }
  sorted = {};
  std::vector<Packed> merged;
  merged.reserve(distinct_.size() + added_.size());
  auto keep = [&](const Packed& text) {
    if (merged.empty() || !(merged.back() == text)) merged.push_back(text);
  };
  size_t i = 0;
  for (const Packed& text : added_) {
    while (i < distinct_.size() && distinct_[i] < text) keep(distinct_[i++]);
    keep(text);
  }
  while (i < distinct_.size()) keep(distinct_[i++]);
  distinct_.swap(merged);
  added_.clear();
}

NameTrie NameTrie::Builder::Build() {
  Merge();
  added_ = {};
  // Room for every node (at most one for each byte of each text) and a few
  // blocks is set aside, never all of it touched.
  size_t nodes = 1;
  for (const Packed& text : distinct_) nodes += text.length();
  NameTrie trie;
  trie.cells_.reserve(nodes + kOpenBlocks * kBlockCells);
  trie.numbers_.reserve(trie.cells_.capacity());
  trie.tails_.reserve(distinct_.size());
  trie.size_ = static_cast<uint32_t>(distinct_.size());
  Placer(trie, distinct_).Place(0, 0, distinct_.size(), 0);
  distinct_ = {};
  return trie;
}

uint32_t NameTrie::Find(std::string_view text) const {
  uint32_t node = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t base = cells_[node].base;
    if ((base & kTail) != 0) {
      const Tail& tail = tails_[base & kIndex];
      return text.substr(i) == tail.text() ? tail.number : 0;
    }
    const uint32_t child = (base & kIndex) ^ static_cast<uint8_t>(text[i]);
    if (cells_[child].parent != node) return 0;
    node = child;
  }
  return numbers_[node];
}

}  // namespace dlcount
