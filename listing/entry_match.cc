#include "listing/entry_match.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "display/status_screen.h"
#include "intake/tally_file.h"
#include "listing/filtered_name_set.h"
#include "platform/base/stop.h"
#include "textio/text_ops.h"

namespace dlcount {

namespace {

// Single-precision counters stop growing here: adding 1 to 2^24 gives 2^24.
constexpr int64_t kFloatCountLimit = 16777216;
// Below this every count is written in plain notation, so a later, larger
// count always covers the cells of an earlier one; from here on " 1E+07 " is
// narrower than " 9999999 " and every record must be shown.
constexpr int64_t kPlainNotationLimit = 10000000;

float CountAsFloat(int64_t count) { return static_cast<float>(std::min(count, kFloatCountLimit)); }

}  // namespace

std::string_view RecordExtension(std::string_view record_name) { return LastChars(record_name, 3); }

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
  explicit Index(uint64_t max_filter_cells)
      : names(max_filter_cells), extensions(max_filter_cells) {}

  std::string fields;          // records 1..R, 12 bytes each, as read
  FilteredNameSet names;       // value: records whose name is that text
  FilteredNameSet extensions;  // value: the last record whose extension it is
  // last_longer[j]: the last record whose extension has more than j
  // characters.
  int64_t last_longer[3] = {0, 0, 0};
  int64_t distinct_names = 0;
  // The names found in an entry so far, for the names matched nowhere.
  mutable std::unordered_set<std::string> matched;

  std::string_view Name(int64_t k) const {
    return Trim(std::string_view(fields).substr((k - 1) * kTallyRecordLength, kTallyRecordLength));
  }

  // What the record loop finds for one entry name.
  struct Found {
    int64_t matches = 0;
    int64_t last_compared = 0;  // last record that passes the extension test
  };
  Found Walk(std::string_view entry_name) const;
};

IndexedEntryMatcher::Index::Found IndexedEntryMatcher::Index::Walk(
    std::string_view entry_name) const {
  // Nothing occurs in an empty entry name; the empty text occurs in every
  // other one.
  Found found;
  if (entry_name.empty()) return found;
  found.matches = names.empty_value();
  if (found.matches != 0) matched.emplace();
  found.last_compared = extensions.empty_value();
  // One walk from each position for both sets meets every record name and
  // extension that occurs there; a name met again at a later position is
  // counted once.
  for (size_t start = 0; start < entry_name.size(); ++start) {
    bool names_go_on = !names.empty();
    bool extensions_go_on = !extensions.empty();
    uint64_t hash = FilteredNameSet::kSeed;
    size_t end = std::min(entry_name.size(), start + kTallyRecordLength);
    for (size_t i = start; i < end && (names_go_on || extensions_go_on); ++i) {
      hash = FilteredNameSet::Step(hash, static_cast<uint8_t>(entry_name[i]));
      const std::string_view prefix = entry_name.substr(start, i + 1 - start);
      if (names_go_on) {
        names_go_on = names.Visit(prefix, hash, [&](uint32_t value) {
          if (entry_name.find(prefix) != start) return;
          found.matches += value;
          if (matched.size() < static_cast<size_t>(distinct_names)) matched.emplace(prefix);
        });
      }
      if (extensions_go_on) {
        extensions_go_on = extensions.Visit(prefix, hash, [&](uint32_t value) {
          found.last_compared = std::max<int64_t>(found.last_compared, value);
        });
      }
    }
  }
  return found;
}

IndexedEntryMatcher::IndexedEntryMatcher(std::string tally_name, int64_t record_count,
                                         uint64_t max_filter_cells)
    : tally_name_(std::move(tally_name)),
      record_count_(record_count),
      max_filter_cells_(max_filter_cells) {}

IndexedEntryMatcher::~IndexedEntryMatcher() = default;

std::unique_ptr<IndexedEntryMatcher> IndexedEntryMatcher::OverRecords(std::string records) {
  const int64_t count = static_cast<int64_t>(records.size() / kTallyRecordLength);
  auto matcher = std::make_unique<IndexedEntryMatcher>(std::string(), count);
  matcher->records_ = std::move(records);
  return matcher;
}

void IndexedEntryMatcher::Load() {
  auto index = std::make_unique<Index>(max_filter_cells_);
  if (records_) {
    index->fields = std::move(*records_);
    records_.reset();
  } else {
    index->fields.assign(static_cast<size_t>(record_count_) * kTallyRecordLength, '\0');
    TallyFile tally = TallyFile::Open(tally_name_);
    tally.ReadRecords(index->fields.data(), record_count_);
    tally.Close();
  }
  for (int64_t k = 1; k <= record_count_; ++k) {
    std::string_view name = index->Name(k);
    std::string_view extension = RecordExtension(name);
    uint32_t& records = index->names.Insert(name);
    if (records == 0) ++index->distinct_names;
    records += 1;
    // Record numbers fit: the tally record count is a float below 2^25.
    index->extensions.Insert(extension) = static_cast<uint32_t>(k);
    for (size_t j = 0; j < extension.size(); ++j) index->last_longer[j] = k;
  }
  index->names.Seal();
  index->extensions.Seal();
  index_ = std::move(index);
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

void IndexedEntryMatcher::ShowDeciders(std::string_view entry_name, int64_t last_compared, float m,
                                       ScreenEvents& screen) const {
  // Only the records whose events leave cells on the screen are raised.
  RecordLoopEnd loop;
  loop.last_record = record_count_;
  loop.last_compared = last_compared;
  std::copy(std::begin(index_->last_longer), std::end(index_->last_longer), loop.last_longer);
  for (int64_t k : RecordsThatShow(loop)) {
    if (k == 0) break;
    ShowRecord(entry_name, index_->Name(k), CountAsFloat(k - 1), m, screen);
  }
}

int64_t IndexedEntryMatcher::NamesMatchedNowhere() const {
  if (index_ == nullptr) return 0;
  return index_->distinct_names - static_cast<int64_t>(index_->matched.size());
}

std::vector<NameDownloads> IndexedEntryMatcher::NamesMatchedNowhereListed() const {
  if (index_ == nullptr) return {};
  std::map<std::string_view, int64_t> downloads;
  for (int64_t k = 1; k <= record_count_; ++k) {
    const std::string_view name = index_->Name(k);
    if (index_->matched.count(std::string(name)) == 0) ++downloads[name];
  }
  std::vector<NameDownloads> listed;
  for (const auto& [name, count] : downloads) listed.push_back({std::string(name), count});
  return listed;
}

float IndexedEntryMatcher::MatchEntry(std::string_view entry_name, float m, ScreenEvents& screen) {
  // Opened on the first entry, as the plain loop opens it at every entry, so
  // a tally that cannot be read fails at the same step.
  if (index_ == nullptr) Load();
  // The plain loop has a boundary before each record, so none when there are
  // no records.
  if (record_count_ == 0) return 0;
  StepBoundary();
  Index::Found found = index_->Walk(entry_name);
  float match_count = CountAsFloat(found.matches);
  if (record_count_ >= kPlainNotationLimit) {
    ShowEveryRecord(entry_name, m, screen);
    return match_count;
  }
  ShowDeciders(entry_name, found.last_compared, m, screen);
  screen.MatchedCount(match_count);
  return match_count;
}

}  // namespace dlcount
