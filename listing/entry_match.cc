#include "listing/entry_match.h"

#include <algorithm>
#include <memory>
#include <vector>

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

bool small_filters_for_tests = false;

// A set of texts of at most 12 bytes, each with a value, asked for every
// text of the set that occurs in an entry name. The texts are kept in a hash
// table by their bytes. A bit filter for each text length, by the same hash,
// marks the prefixes of that length and the texts that end there, so that the
// walk from each position of an entry name stops at the first prefix that
// begins no text, and looks into the table only where a text may end. A filter
// has about eight cells per prefix: those of the short prefixes, which every
// walk tests, stay in the processor's first caches, and an entry costs a few
// filter tests per position and a table lookup per likely text, however many
// downloads there are. Two sets hash alike, so one walk serves both.
class TextIndex {
 public:
  static constexpr uint64_t kSeed = 0xCBF29CE484222325ull;
  static uint64_t Step(uint64_t hash, uint8_t byte) {
    return (hash ^ byte) * 0x100000001B3ull + (hash >> 29);
  }

  // Adds `text` (at most 12 bytes); returns its value, 0 when new, which the
  // caller sets non-zero.
  uint32_t& Insert(std::string_view text) {
    if (text.empty()) return empty_value_;
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    uint64_t hash = HashOf(text);
    Slot* slot = Find(hash, text);
    if (slot->length == 0) {
      slot->hash = hash;
      slot->length = static_cast<uint8_t>(text.size());
      std::copy(text.begin(), text.end(), slot->bytes);
      ++size_;
    }
    return slot->value;
  }

  // Makes the filters; call once, after the last Insert.
  void Seal() {
    // Texts at least d + 1 bytes long, which bounds the prefixes of d + 1.
    uint64_t longer[kTallyRecordLength] = {};
    for (const Slot& slot : slots_) {
      for (uint8_t d = 0; d < slot.length; ++d) ++longer[d];
    }
    uint64_t possible = 256;  // prefixes of d + 1 bytes there can be at all
    for (size_t d = 0; d < kTallyRecordLength; ++d) {
      filters_[d].Make(std::min(longer[d], possible) * 8);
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

  // The value of the empty text, which occurs in every name but the empty one.
  uint32_t empty_value() const { return empty_value_; }
  bool empty() const { return size_ == 0; }

  // One step of a walk along an entry name: `prefix` (1 to 12 bytes), whose
  // hash is `hash`, the bytes from the walk's start on. Calls found(value)
  // when the prefix is a text of the set; returns false when no text of the
  // set begins with it, so that the walk can stop.
  template <typename Found>
  bool Visit(std::string_view prefix, uint64_t hash, Found found) const {
    unsigned cell = filters_[prefix.size() - 1].Cell(hash);
    if (cell & kEnds) {
      const Slot* slot = const_cast<TextIndex*>(this)->Find(hash, prefix);
      if (slot->length != 0) found(slot->value);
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
    char bytes[kTallyRecordLength] = {};
  };

  // Two bits for each of a power of two of cells; no bit is ever cleared.
  struct Filter {
    std::vector<uint64_t> words = std::vector<uint64_t>(1, 0);
    int shift = 59;  // 32 cells
    void Make(uint64_t wanted_cells) {
      uint64_t most = small_filters_for_tests ? 32 : uint64_t{1} << 30;
      int log = 5;
      while ((uint64_t{1} << log) < wanted_cells && (uint64_t{1} << log) < most) ++log;
      words.assign((size_t{1} << log) / 32, 0);
      shift = 64 - log;
    }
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
  static uint64_t HashOf(std::string_view text) {
    uint64_t hash = kSeed;
    for (char c : text) hash = Step(hash, static_cast<uint8_t>(c));
    return hash;
  }

  // The slot holding `text`, or the free one where it belongs.
  Slot* Find(uint64_t hash, std::string_view text) {
    size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(Mixed(hash) >> 20) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.length == 0) return &slot;
      if (slot.hash == hash && std::string_view(slot.bytes, slot.length) == text) return &slot;
    }
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.length != 0) *Find(slot.hash, std::string_view(slot.bytes, slot.length)) = slot;
    }
  }

  uint32_t empty_value_ = 0;
  std::vector<Slot> slots_;
  size_t size_ = 0;
  Filter filters_[kTallyRecordLength];  // by text length - 1
};

}  // namespace

std::string_view RecordExtension(std::string_view record_name) {
  return LastChars(record_name, 3);
}

void ShowRecord(std::string_view entry_name, std::string_view record_name, float n, float m,
                ScreenEvents& screen) {
  std::string_view extension = RecordExtension(record_name);
  if (ContainmentPosition(entry_name, extension) == 0) {
    screen.RecordSkippedForExtension(extension);
  } else {
    screen.RecordCompared(record_name, n, m);
  }
}

struct IndexedEntryMatcher::Index {
  std::string fields;    // records 1..R, 12 bytes each, as read
  TextIndex names;       // value: records whose name is that text
  TextIndex extensions;  // value: the last record whose extension it is
  // last_longer[j]: the last record whose extension has more than j
  // characters; it decides column 69 + j of the skip notice row.
  int64_t last_longer[3] = {0, 0, 0};

  std::string_view Name(int64_t k) const {
    return Trim(std::string_view(fields).substr((k - 1) * kTallyRecordLength, kTallyRecordLength));
  }
};

void IndexedEntryMatcher::UseSmallFiltersForTests(bool small) { small_filters_for_tests = small; }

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
    index->names.Insert(name) += 1;
    // Record numbers fit: the tally record count is a float below 2^25.
    index->extensions.Insert(extension) = static_cast<uint32_t>(k);
    for (size_t j = 0; j < extension.size(); ++j) index->last_longer[j] = k;
  }
  index->names.Seal();
  index->extensions.Seal();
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

  // Nothing occurs in an empty entry name; the empty text occurs in every
  // other one. From each position the walk down the tries meets every record
  // name and extension that occurs there; a name met again at a later
  // position is counted once.
  int64_t matches = 0;
  int64_t last_compared = 0;  // last record that passes the extension test
  if (!entry_name.empty()) {
    matches = index.names.empty_value();
    last_compared = index.extensions.empty_value();
    // One walk from each position for both sets; a name met again at a later
    // position is counted once.
    for (size_t start = 0; start < entry_name.size(); ++start) {
      bool names_go_on = !index.names.empty();
      bool extensions_go_on = !index.extensions.empty();
      uint64_t hash = TextIndex::kSeed;
      size_t end = std::min(entry_name.size(), start + kTallyRecordLength);
      for (size_t i = start; i < end && (names_go_on || extensions_go_on); ++i) {
        hash = TextIndex::Step(hash, static_cast<uint8_t>(entry_name[i]));
        const std::string_view prefix = entry_name.substr(start, i + 1 - start);
        if (names_go_on) {
          names_go_on = index.names.Visit(prefix, hash, [&](uint32_t value) {
            if (entry_name.find(prefix) == start) matches += value;
          });
        }
        if (extensions_go_on) {
          extensions_go_on = index.extensions.Visit(prefix, hash, [&](uint32_t value) {
            last_compared = std::max<int64_t>(last_compared, value);
          });
        }
      }
    }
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
