// The distinct texts of a set (the night's record names and extensions) in a
// trie held as a double array: a walk from one position of an entry name
// takes one cell per byte, or the rest of the only text below a node at
// once, and meets every text of the set that begins there, shortest first. A
// walk ends at the first byte no text continues with, and never goes deeper
// than the longest text, so an entry costs at most kMaxLength steps from
// each of its positions, whatever the texts are.
#ifndef DLCOUNT_LISTING_NAME_TRIE_H_
#define DLCOUNT_LISTING_NAME_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "intake/tally_file.h"

namespace dlcount {

class NameTrie {
 public:
  static constexpr size_t kMaxLength = kTallyRecordLength;

  // Collects the texts and makes the trie. Sorting, not hashing, finds the
  // repeats, so that no set of texts makes it slow, and its memory grows
  // with the distinct texts, not with the repeats.
  class Builder {
   public:
    // Adds `text` (1 to kMaxLength bytes), new or not.
    void Add(std::string_view text);
    // The trie of the distinct texts added, numbered 1, 2, ... in the order
    // of their bytes.
    NameTrie Build();

   private:
    // A text as two words that order as its bytes do: the first eight
    // bytes, then the last four and the length, zeros where it is shorter.
    struct Packed {
      uint64_t high;
      uint64_t low;
      size_t length() const { return static_cast<size_t>(low >> 28 & 0xF); }
      uint8_t byte(size_t i) const {
        return static_cast<uint8_t>(i < 8 ? high >> (56 - 8 * i) : low >> (56 - 8 * (i - 8)));
      }
      bool operator==(const Packed&) const = default;
      bool operator<(const Packed& other) const {
        return high != other.high ? high < other.high : low < other.low;
      }
    };
    // Puts the texts added since into the sorted distinct ones.
    void Merge();

    std::vector<Packed> distinct_;  // sorted
    std::vector<Packed> added_;     // since the last merge
    friend class NameTrie;
  };

  // A trie of no texts.
  NameTrie();

  // How many texts it holds.
  uint32_t size() const { return size_; }

  // The number of `text`, 0 when it is not in the set.
  uint32_t Find(std::string_view text) const;

  // Calls found(number) for every text of the set that `text` begins with,
  // shortest first.
  template <typename Found>
  void Prefixes(std::string_view text, Found found) const {
    const Cell* cells = cells_.data();
    uint32_t node = 0;
    uint32_t base = cells[0].base;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint32_t child = base ^ static_cast<uint8_t>(text[i]);
      if (cells[child].parent != node) return;
      node = child;
      base = cells[node].base;
      if (base >= kTerminal) {
        // Rare: a text ends here, or the rest is a tail.
        if ((base & kTerminal) != 0) found(numbers_[node]);
        if ((base & kTail) != 0) {
          const Tail& tail = tails_[base & kIndex];
          if (tail.BegunBy(text.substr(i + 1))) found(tail.number);
          return;
        }
        base &= kIndex;
      }
    }
  }

  // The bytes of its cells and tails.
  size_t bytes() const {
    return cells_.size() * (sizeof(Cell) + sizeof(uint32_t)) + tails_.size() * sizeof(Tail);
  }

 private:
  // A node's children stand at base ^ byte, all in the node's block of 256
  // cells; a cell belongs to the node named by its parent. Free cells have no
  // parent, so a walk never enters one, and a leaf's base of 0 leads to cells
  // of other parents. Below a node with one text under it the rest of that
  // text is a tail, and the node's base names the tail instead. Two bits of
  // the base say that a text ends at the node and that the base names a
  // tail, so that a step that meets neither tests once; cells and tails are
  // fewer than 2^30, since a tally of fewer than 2^25 records has fewer than
  // 2^26 texts.
  static constexpr uint32_t kNoParent = UINT32_MAX;
  static constexpr uint32_t kTail = uint32_t{1} << 31;
  static constexpr uint32_t kTerminal = uint32_t{1} << 30;
  static constexpr uint32_t kIndex = kTerminal - 1;
  struct Cell {
    uint32_t base = 0;
    uint32_t parent = kNoParent;
  };
  struct Tail {
    uint32_t number;
    uint8_t length;  // 1 to kMaxLength - 1
    char bytes[kMaxLength - 1];
    bool BegunBy(std::string_view rest) const {
      return rest.size() >= length && rest[0] == bytes[0] &&
             std::memcmp(rest.data(), bytes, length) == 0;
    }
    std::string_view text() const { return std::string_view(bytes, length); }
  };

  class Placer;

  std::vector<Cell> cells_;
  std::vector<uint32_t> numbers_;  // of the text that ends at each cell
  std::vector<Tail> tails_;
  uint32_t size_ = 0;
};

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_NAME_TRIE_H_
