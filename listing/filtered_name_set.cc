/*
 * Builds the hash table and the bit filters that a walk along an entry name tests. Insert fills
 * the table; Seal then reads it once to size the filters and again to mark them, so a walk may
 * miss a text inserted later. Table and filters share one running hash per prefix.
 */
#include "listing/filtered_name_set.h"

#include <algorithm>

namespace dlcount {

namespace {

uint64_t HashOf(std::string_view text) {
  uint64_t hash = FilteredNameSet::kSeed;
  for (char c : text) hash = FilteredNameSet::Step(hash, static_cast<uint8_t>(c));
  return hash;
}

}  // namespace

uint32_t& FilteredNameSet::Insert(std::string_view text) {
  if (text.empty()) return empty_value_;
  // At least half the slots stay free, so the probe in FindSlot ends. Growing moves the slots,
  // which leaves references returned earlier dangling.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  uint64_t hash = HashOf(text);
  Slot& slot = slots_[FindSlot(hash, text)];
  if (slot.length == 0) {
    slot.hash = hash;
    slot.length = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), slot.bytes);
    ++size_;
  }
  return slot.value;
}

void FilteredNameSet::Seal() {
  // Texts at least d + 1 bytes long, which bounds the prefixes of d + 1.
  uint64_t longer[kMaxLength] = {};
  for (const Slot& slot : slots_) {
    for (uint8_t d = 0; d < slot.length; ++d) ++longer[d];
  }
  uint64_t possible = 256;  // prefixes of d + 1 bytes there can be at all
  for (size_t d = 0; d < kMaxLength; ++d) {
    // One-byte prefixes want at most 256 * 8 = 2048 cells, however many texts there are.
    filters_[d].Make(std::min(longer[d], possible) * 8, max_filter_cells_);
    possible = std::min<uint64_t>(possible * 256, uint64_t{1} << 40);
  }
  for (const Slot& slot : slots_) {
    if (slot.length == 0) continue;
    uint64_t hash = kSeed;
    for (uint8_t d = 0; d < slot.length; ++d) {
      hash = Step(hash, static_cast<uint8_t>(slot.bytes[d]));
      filters_[d].Mark(hash, kBegins);
    }
    filters_[slot.length - 1].Mark(hash, kEnds);
  }
}

void FilteredNameSet::Filter::Make(uint64_t wanted_cells, uint64_t most) {
  // 32 two-bit cells fill one word; 100 wanted cells give log 7, four words.
  int log = 5;
  while ((uint64_t{1} << log) < wanted_cells && (uint64_t{1} << log) < most) ++log;
  words.assign((size_t{1} << log) / 32, 0);
  shift = 64 - log;
}

void FilteredNameSet::Grow() {
  std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
  // From here FindSlot probes the larger, empty table.
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.length != 0)
      slots_[FindSlot(slot.hash, std::string_view(slot.bytes, slot.length))] = slot;
  }
}

}  // namespace dlcount
