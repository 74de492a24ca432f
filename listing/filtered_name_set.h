// A set of record names, each with a value, that a walk along an entry name
// asks, position by position, for every name of the set that occurs there.
#ifndef DLCOUNT_LISTING_FILTERED_NAME_SET_H_
#define DLCOUNT_LISTING_FILTERED_NAME_SET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "intake/tally_file.h"

namespace dlcount {

// The texts are kept in a hash table by their bytes. A bit filter for each
// text length, by the same hash, marks the prefixes of that length and the
// texts that end there, so that the walk from each position of an entry name
// stops at the first prefix that begins no text, and looks into the table
// only where a text may end. A filter has about eight cells per prefix: those
// of the short prefixes, which every walk tests, stay in the processor's
// first caches, and an entry costs a few filter tests per position and a
// table lookup per likely text, however many names there are. Two sets hash
// alike, so one walk serves both.
class FilteredNameSet {
 public:
  static constexpr size_t kMaxLength = kTallyRecordLength;
  // The cells a filter has at most: the default keeps them near eight per
  // prefix on any board; kSmallestFilter lets nearly every text through to
  // the table, for tests of that road.
  static constexpr uint64_t kLargestFilter = uint64_t{1} << 30;
  static constexpr uint64_t kSmallestFilter = 32;

  // The walk's hash: kSeed, then Step for each byte from the walk's start.
  static constexpr uint64_t kSeed = 0xCBF29CE484222325ull;
  static uint64_t Step(uint64_t hash, uint8_t byte) {
    return (hash ^ byte) * 0x100000001B3ull + (hash >> 29);
  }

  // `max_filter_cells` is a power of two from kSmallestFilter to kLargestFilter.
  explicit FilteredNameSet(uint64_t max_filter_cells = kLargestFilter)
      : max_filter_cells_(max_filter_cells) {}

  // Adds `text` (at most kMaxLength bytes); returns its value, 0 when new,
  // which the caller sets non-zero.
  uint32_t& Insert(std::string_view text);

  // Makes the filters; call once, after the last Insert.
  void Seal();

  // The value of the empty text, which occurs in every name but the empty one.
  uint32_t empty_value() const { return empty_value_; }
  // True when the set holds no text but perhaps the empty one.
  bool empty() const { return size_ == 0; }

  // One step of a walk along an entry name: `prefix` (1 to kMaxLength bytes,
  // hash `hash`) is the bytes from the walk's start on. Calls found(value)
  // when the prefix is a text of the set; returns false when no text of the
  // set begins with it, so that the walk can stop.
  template <typename Found>
  bool Visit(std::string_view prefix, uint64_t hash, Found found) const {
    unsigned cell = filters_[prefix.size() - 1].Cell(hash);
    if (cell & kEnds) {
      const Slot& slot = slots_[FindSlot(hash, prefix)];
      if (slot.length != 0) found(slot.value);
    }
    return (cell & kBegins) != 0;
  }

 private:
  // A filter cell's bits; either may be set for a prefix that is not so,
  // never the other way round.
  static constexpr unsigned kBegins = 1;  // may begin a text of the set
  static constexpr unsigned kEnds = 2;    // may be a text of the set

  struct Slot {
    uint64_t hash = 0;
    uint32_t value = 0;
    uint8_t length = 0;  // 0: free
    char bytes[kMaxLength] = {};
  };

  // Two bits for each of a power of two of cells; no bit is ever cleared.
  struct Filter {
    std::vector<uint64_t> words = std::vector<uint64_t>(1, 0);
    int shift = 59;  // 32 cells
    // At least `wanted_cells` cells, up to `most`.
    void Make(uint64_t wanted_cells, uint64_t most);
    void Mark(uint64_t hash, unsigned bits) {
      size_t cell = static_cast<size_t>(Spread(hash) >> shift);
      words[cell / 32] |= uint64_t{bits} << (cell % 32 * 2);
    }
    unsigned Cell(uint64_t hash) const {
      size_t cell = static_cast<size_t>(Spread(hash) >> shift);
      return static_cast<unsigned>(words[cell / 32] >> (cell % 32 * 2)) & 3;
    }
  };

  static uint64_t Mixed(uint64_t hash) { return (hash ^ (hash >> 31)) * 0x9E3779B97F4A7C15ull; }
  static uint64_t Spread(uint64_t hash) { return hash * 0xD6E8FEB86659FD93ull; }

  // The index of the slot holding `text`, or of the free one where it belongs.
  size_t FindSlot(uint64_t hash, std::string_view text) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(Mixed(hash) >> 20) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.length == 0) return i;
      if (slot.hash == hash && std::string_view(slot.bytes, slot.length) == text) return i;
    }
  }
  void Grow();

  uint64_t max_filter_cells_;
  uint32_t empty_value_ = 0;
  std::vector<Slot> slots_;
  size_t size_ = 0;
  Filter filters_[kMaxLength];  // by text length - 1
};

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_FILTERED_NAME_SET_H_
