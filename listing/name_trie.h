// The distinct texts of a set (the night's record names and extensions) in a
// trie held as a double array: a walk from one position of an entry name
// takes one cell per byte and meets every text of the set that begins there,
// shortest first. A walk ends at the first byte no text continues with, and
// never goes deeper than the longest text, so an entry costs at most
// kMaxLength steps from each of its positions, whatever the texts are.
#ifndef DLCOUNT_LISTING_NAME_TRIE_H_
#define DLCOUNT_LISTING_NAME_TRIE_H_

#include <cstddef>
#include <cstdint>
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
    const uint32_t* numbers = numbers_.data();
    uint32_t node = 0;
    for (char c : text) {
      const uint32_t child = cells[node].base ^ static_cast<uint8_t>(c);
      if (cells[child].parent != node) return;
      node = child;
      if (numbers[node] != 0) found(numbers[node]);
    }
  }

  // The bytes of its cells.
  size_t bytes() const { return cells_.size() * (sizeof(Cell) + sizeof(uint32_t)); }

 private:
  // A node's children stand at base ^ byte, all in the node's block of 256
  // cells; a cell belongs to the node named by its parent. Free cells have no
  // parent, so a walk never enters one, and a leaf's base of 0 leads to cells
  // of other parents.
  static constexpr uint32_t kNoParent = UINT32_MAX;
  struct Cell {
    uint32_t base = 0;
    uint32_t parent = kNoParent;
  };

  class Placer;

  std::vector<Cell> cells_;
  std::vector<uint32_t> numbers_;  // of the text that ends in each cell; 0 for none
  uint32_t size_ = 0;
};

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_NAME_TRIE_H_
