#include "listing/entry_match.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/status_screen.h"
#include "intake/tally_file.h"
#include "listing/name_trie.h"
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

// The events of a record whose extension does or does not occur in the entry
// name.
void ShowRecordWhose(bool extension_occurs, std::string_view record_name, float n, float m,
                     ScreenEvents& screen) {
  if (extension_occurs) {
    screen.RecordCompared(record_name, n, m);
  } else {
    screen.RecordSkippedForExtension(RecordExtension(record_name));
  }
}

}  // namespace

std::string_view RecordExtension(std::string_view record_name) { return LastChars(record_name, 3); }

void ShowRecord(std::string_view entry_name, std::string_view record_name, float n, float m,
                ScreenEvents& screen) {
  const bool occurs = ContainmentPosition(entry_name, RecordExtension(record_name)) != 0;
  ShowRecordWhose(occurs, record_name, n, m, screen);
}

struct IndexedEntryMatcher::Index {
  std::string fields;  // records 1..R, 12 bytes each, as read
  NameTrie texts;      // every record name and extension but the empty one
  // What a text of `texts` stands for, by its number; [0] is the empty text.
  struct Text {
    uint32_t records = 0;         // records whose name it is
    uint32_t last_extension = 0;  // the last record whose extension it is
    uint64_t entry = 0;           // the last entry whose name holds it, counted from 1
  };
  std::vector<Text> by_number;
  // last_longer[j]: the last record whose extension has more than j
  // characters.
  int64_t last_longer[3] = {0, 0, 0};
  int64_t distinct_names = 0;
  int64_t names_matched = 0;  // distinct names found in an entry so far
  uint64_t entries = 0;       // entry names walked

  std::string_view Name(int64_t k) const {
    return Trim(std::string_view(fields).substr((k - 1) * kTallyRecordLength, kTallyRecordLength));
  }

  // What the record loop finds for one entry name.
  struct Found {
    int64_t matches = 0;
    int64_t last_compared = 0;  // last record that passes the extension test
  };
  Found Walk(std::string_view entry_name);
};

IndexedEntryMatcher::Index::Found IndexedEntryMatcher::Index::Walk(std::string_view entry_name) {
  // Nothing occurs in an empty entry name; the empty text occurs in every
  // other one.
  Found found;
  if (entry_name.empty()) return found;
  const uint64_t entry = ++entries;
  // A name met again, at a later position, has this entry's number already
  // and is counted once.
  auto meet = [&](uint32_t number) {
    Text& text = by_number[number];
    found.last_compared = std::max<int64_t>(found.last_compared, text.last_extension);
    if (text.records != 0 && text.entry != entry) {
      if (text.entry == 0) ++names_matched;
      text.entry = entry;
      found.matches += text.records;
    }
  };
  meet(0);
  // One walk from each position meets every record name and extension that
  // occurs there, in at most NameTrie::kMaxLength steps.
  for (size_t start = 0; start < entry_name.size(); ++start) {
    texts.Prefixes(entry_name.substr(start), meet);
  }
  return found;
}

IndexedEntryMatcher::IndexedEntryMatcher(std::string tally_name, int64_t record_count)
    : tally_name_(std::move(tally_name)), record_count_(record_count) {}

IndexedEntryMatcher::~IndexedEntryMatcher() = default;

std::unique_ptr<IndexedEntryMatcher> IndexedEntryMatcher::OverRecords(std::string records) {
  const int64_t count = static_cast<int64_t>(records.size() / kTallyRecordLength);
  auto matcher = std::make_unique<IndexedEntryMatcher>(std::string(), count);
  matcher->records_ = std::move(records);
  return matcher;
}

void IndexedEntryMatcher::Load() {
  auto index = std::make_unique<Index>();
  if (records_) {
    index->fields = std::move(*records_);
    records_.reset();
  } else {
    index->fields.assign(static_cast<size_t>(record_count_) * kTallyRecordLength, '\0');
    TallyFile tally = TallyFile::Open(tally_name_);
    tally.ReadRecords(index->fields.data(), record_count_);
    tally.Close();
  }
  NameTrie::Builder builder;
  for (int64_t k = 1; k <= record_count_; ++k) {
    std::string_view name = index->Name(k);
    if (!name.empty()) {
      builder.Add(name);
      builder.Add(RecordExtension(name));
    }
  }
  index->texts = builder.Build();
  // The empty name and extension, which are no texts of the trie, have the
  // number 0.
  index->by_number.resize(size_t{index->texts.size()} + 1);
  for (int64_t k = 1; k <= record_count_; ++k) {
    std::string_view name = index->Name(k);
    std::string_view extension = RecordExtension(name);
    Index::Text& named = index->by_number[index->texts.Find(name)];
    if (named.records == 0) ++index->distinct_names;
    named.records += 1;
    // Record numbers fit: the tally record count is a float below 2^25.
    index->by_number[index->texts.Find(extension)].last_extension = static_cast<uint32_t>(k);
    for (size_t j = 0; j < extension.size(); ++j) index->last_longer[j] = k;
  }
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
    // No record after the last compared one passes the extension test.
    const std::string_view name = index_->Name(k);
    const bool occurs =
        k == last_compared ||
        (k < last_compared && ContainmentPosition(entry_name, RecordExtension(name)) != 0);
    ShowRecordWhose(occurs, name, CountAsFloat(k - 1), m, screen);
  }
}

int64_t IndexedEntryMatcher::NamesMatchedNowhere() const {
  if (index_ == nullptr) return 0;
  return index_->distinct_names - index_->names_matched;
}

bool IndexedEntryMatcher::MatchesInMemory() const {
  return (index_ != nullptr || records_.has_value()) && record_count_ < kPlainNotationLimit;
}

size_t IndexedEntryMatcher::IndexBytes() const {
  if (index_ == nullptr) return 0;
  return index_->fields.capacity() + index_->texts.bytes() +
         index_->by_number.capacity() * sizeof(Index::Text);
}

std::vector<NameDownloads> IndexedEntryMatcher::NamesMatchedNowhereListed() const {
  if (index_ == nullptr) return {};
  std::map<std::string_view, int64_t> downloads;
  for (int64_t k = 1; k <= record_count_; ++k) {
    const std::string_view name = index_->Name(k);
    if (index_->by_number[index_->texts.Find(name)].entry == 0) ++downloads[name];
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
