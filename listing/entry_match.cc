#include "listing/entry_match.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "intake/tally_file.h"
#include "platform/stop.h"
#include "textio/text_ops.h"

namespace dlcount {

namespace {

// Single-precision counters stop growing here: adding 1 to 2^24 gives 2^24.
constexpr int64_t kFloatCountLimit = 16777216;
// Below this every count is written in plain notation, so a later, larger
// count always covers the cells of an earlier one; from here on " 1E+07 " is
// narrower than " 9999999 " and every record must be shown.
constexpr int64_t kPlainNotationLimit = 10000000;

float CountAsFloat(int64_t count) {
  return static_cast<float>(std::min(count, kFloatCountLimit));
}

// A text of at most 12 bytes packed with its length, as a hash key.
struct Key {
  uint64_t lo = 0;
  uint64_t hi = 0;
  bool operator==(const Key& other) const { return lo == other.lo && hi == other.hi; }
};

Key Pack(std::string_view text) {
  Key key;
  // An empty view may hold no pointer at all, which memcpy must not see.
  if (text.empty()) return key;
  std::memcpy(&key.lo, text.data(), std::min<size_t>(text.size(), 8));
  if (text.size() > 8) std::memcpy(&key.hi, text.data() + 8, text.size() - 8);
  key.hi |= static_cast<uint64_t>(text.size()) << 40;
  return key;
}

// Open addressing over a power-of-two table; keys are never removed. It
// grows with the distinct keys, not with the records: a million downloads
// of a thousand files take a thousand slots.
class KeyTable {
 public:
  KeyTable() : slots_(16), mask_(15) {}

  int64_t* FindOrInsert(const Key& key) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = Probe(key);
    if (!slot.used) {
      slot.used = true;
      slot.key = key;
      ++used_;
    }
    return &slot.value;
  }

  int64_t Find(const Key& key) const {
    const Slot& slot = const_cast<KeyTable*>(this)->Probe(key);
    return slot.used ? slot.value : 0;
  }

 private:
  struct Slot {
    Key key;
    int64_t value = 0;
    bool used = false;
  };
  // The slot holding `key`, or the free slot where it belongs.
  Slot& Probe(const Key& key) {
    for (size_t i = Hash(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.used || slot.key == key) return slot;
    }
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.used) Probe(slot.key) = slot;
    }
  }
  size_t Hash(const Key& key) const {
    uint64_t h = key.lo * 0x9E3779B97F4A7C15ull ^ (key.hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29)) & mask_;
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

// Calls visit(substring) once for every distinct substring of `text` whose
// length is at most `max_length` and has its bit set in `lengths`.
template <typename Visit>
void ForEachDistinctSubstring(std::string_view text, size_t max_length, uint32_t lengths,
                              Visit visit) {
  size_t longest = std::min(max_length, text.size());
  for (size_t length = 0; length <= longest; ++length) {
    if ((lengths & (1u << length)) == 0) continue;
    size_t starts = length == 0 ? 1 : text.size() - length + 1;
    for (size_t start = 0; start < starts; ++start) {
      std::string_view piece = text.substr(start, length);
      if (text.find(piece) != start) continue;  // seen at an earlier start
      visit(piece);
    }
  }
}

}  // namespace

std::string_view RecordExtension(std::string_view record_name) {
  return LastChars(record_name, 3);
}

void ShowRecord(std::string_view entry_name, std::string_view record_name, float n, float m,
                ScreenEvents& screen) {
  std::string_view extension = RecordExtension(record_name);
  if (ContainmentPosition(entry_name, extension) == 0) {
    std::string notice(kRecordSkippingLabel);
    notice += extension;
    screen.SkipNotice(notice, kColourRed);
  } else {
    screen.SkipNotice(kRecordComparedNotice, kColourDarkGrey);
    screen.RecordProgress(record_name, n, m);
  }
}

struct IndexedEntryMatcher::Index {
  std::string fields;  // records 1..R, 12 bytes each, as read
  KeyTable name_counts;
  KeyTable extension_last;  // extension -> last record number having it
  uint32_t name_lengths = 0;
  uint32_t extension_lengths = 0;
  // last_longer[j]: the last record whose extension has more than j
  // characters; it decides column 69 + j of the skip notice row.
  int64_t last_longer[3] = {0, 0, 0};


  std::string_view Name(int64_t k) const {
    return Trim(std::string_view(fields).substr((k - 1) * kTallyRecordLength, kTallyRecordLength));
  }
};

IndexedEntryMatcher::IndexedEntryMatcher(std::string tally_name, int64_t record_count)
    : tally_name_(std::move(tally_name)), record_count_(record_count) {}

IndexedEntryMatcher::~IndexedEntryMatcher() { delete index_; }

void IndexedEntryMatcher::Load() {
  auto index = std::make_unique<Index>();
  index->fields.assign(static_cast<size_t>(record_count_) * kTallyRecordLength, '\0');
  TallyFile tally = TallyFile::Open(tally_name_);
  tally.ReadRecords(index->fields.data(), record_count_);
  tally.Close();
  for (int64_t k = 1; k <= record_count_; ++k) {
    std::string_view name = index->Name(k);
    std::string_view extension = RecordExtension(name);
    *index->name_counts.FindOrInsert(Pack(name)) += 1;
    *index->extension_last.FindOrInsert(Pack(extension)) = k;
    index->name_lengths |= 1u << name.size();
    index->extension_lengths |= 1u << extension.size();
    for (size_t j = 0; j < extension.size(); ++j) index->last_longer[j] = k;
  }
  index_ = index.release();
}

void IndexedEntryMatcher::ShowEveryRecord(std::string_view entry_name, float m,
                                          ScreenEvents& screen) const {
  int64_t matches = 0;
  for (int64_t k = 1; k <= record_count_; ++k) {
    std::string_view name = index_->Name(k);
    ShowRecord(entry_name, name, CountAsFloat(k - 1), m, screen);
    if (ContainmentPosition(entry_name, name) >= 1) ++matches;
    screen.MatchedCount(CountAsFloat(matches));
  }
}

float IndexedEntryMatcher::MatchEntry(std::string_view entry_name, float m,
                                      ScreenEvents& screen) {
  // Opened on the first entry, as the plain loop opens it at every entry, so
  // a tally that cannot be read fails at the same step.
  if (index_ == nullptr) Load();
  // The plain loop has a boundary before each record, so none when there are
  // no records.
  if (record_count_ == 0) return 0;
  StepBoundary();
  const Index& index = *index_;

  // Nothing occurs in an empty entry name.
  int64_t matches = 0;
  int64_t last_compared = 0;  // last record that passes the extension test
  if (!entry_name.empty()) {
    ForEachDistinctSubstring(entry_name, kTallyRecordLength, index.name_lengths,
                             [&](std::string_view piece) {
                               matches += index.name_counts.Find(Pack(piece));
                             });
    ForEachDistinctSubstring(entry_name, 3, index.extension_lengths,
                             [&](std::string_view piece) {
                               last_compared =
                                   std::max(last_compared, index.extension_last.Find(Pack(piece)));
                             });
  }

  if (record_count_ >= kPlainNotationLimit) {
    ShowEveryRecord(entry_name, m, screen);
    return CountAsFloat(matches);
  }

  // The records whose notices or progress decide a cell that survives: the
  // last record (columns 60-68 of the notice row), the last one per
  // extension length (columns 69-71), the last compared one (columns 72-78
  // and the progress row). Raised in record order, they leave the cells as
  // the whole loop would.
  int64_t deciders[5] = {record_count_, last_compared, index.last_longer[0], index.last_longer[1],
                         index.last_longer[2]};
  std::sort(std::begin(deciders), std::end(deciders));
  int64_t previous = 0;
  for (int64_t k : deciders) {
    if (k == 0 || k == previous) continue;
    previous = k;
    ShowRecord(entry_name, index.Name(k), CountAsFloat(k - 1), m, screen);
  }
  float match_count = CountAsFloat(matches);
  screen.MatchedCount(match_count);
  return match_count;
}

}  // namespace dlcount
