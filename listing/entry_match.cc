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

// A set of texts as a trie: node 0 is the empty text, and every other node a
// text one byte longer than its parent's. Walking down from one position of
// an entry name visits exactly the texts of the set that begin there, so an
// entry costs a few steps per position, however many downloads there are;
// the trie grows with the distinct names, not with the records.
class Trie {
 public:
  Trie() : first_level_(256, kNone) {}

  // The node of `text`, made with its ancestors when missing.
  uint32_t Insert(std::string_view text) {
    uint32_t node = 0;
    for (char c : text) {
      uint32_t child = Child(node, c);
      if (child == kNone) child = AddChild(node, c);
      node = child;
    }
    return node;
  }

  // The node of `text` extended by `c`, or kNone.
  uint32_t Child(uint32_t node, char c) const {
    uint8_t byte = static_cast<uint8_t>(c);
    if (node == 0) return first_level_[byte];
    if (edges_.empty()) return kNone;
    uint64_t key = EdgeKey(node, byte);
    for (size_t i = Hash(key);; i = (i + 1) & mask_) {
      const Edge& edge = edges_[i];
      if (edge.key == key) return edge.child;
      if (edge.key == 0) return kNone;
    }
  }

  size_t nodes() const { return nodes_; }

  static constexpr uint32_t kNone = 0xFFFFFFFFu;

 private:
  struct Edge {
    uint64_t key = 0;  // 0: free
    uint32_t child = 0;
  };
  static uint64_t EdgeKey(uint32_t node, uint8_t byte) {
    return (static_cast<uint64_t>(node) << 8 | byte) + 1;
  }
  size_t Hash(uint64_t key) const {
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 32)) & mask_;
  }
  uint32_t AddChild(uint32_t node, char c) {
    uint32_t child = static_cast<uint32_t>(nodes_++);
    uint8_t byte = static_cast<uint8_t>(c);
    if (node == 0) {
      first_level_[byte] = child;
      return child;
    }
    if ((edge_count_ + 1) * 2 > edges_.size()) Grow();
    Put(EdgeKey(node, byte), child);
    ++edge_count_;
    return child;
  }
  void Put(uint64_t key, uint32_t child) {
    size_t i = Hash(key);
    while (edges_[i].key != 0) i = (i + 1) & mask_;
    edges_[i] = {key, child};
  }
  void Grow() {
    std::vector<Edge> old(edges_.empty() ? 64 : edges_.size() * 2);
    old.swap(edges_);
    mask_ = edges_.size() - 1;
    for (const Edge& edge : old) {
      if (edge.key != 0) Put(edge.key, edge.child);
    }
  }

  std::vector<uint32_t> first_level_;  // children of the empty text, by byte
  std::vector<Edge> edges_;            // all other children, hashed
  size_t mask_ = 0;
  size_t edge_count_ = 0;
  size_t nodes_ = 1;
};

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
  Trie names;
  std::vector<uint32_t> name_count;  // by node: records whose name is that text
  Trie extensions;
  std::vector<int64_t> extension_last;  // by node: last record whose extension it is, or 0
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
    uint32_t node = index->names.Insert(name);
    if (node >= index->name_count.size()) index->name_count.resize(index->names.nodes(), 0);
    index->name_count[node] += 1;
    node = index->extensions.Insert(extension);
    if (node >= index->extension_last.size()) {
      index->extension_last.resize(index->extensions.nodes(), 0);
    }
    index->extension_last[node] = k;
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

  // Nothing occurs in an empty entry name; the empty text occurs in every
  // other one. From each position the walk down the tries meets every record
  // name and extension that occurs there; a name met again at a later
  // position is counted once.
  int64_t matches = 0;
  int64_t last_compared = 0;  // last record that passes the extension test
  if (!entry_name.empty()) {
    matches = index.name_count[0];
    last_compared = index.extension_last[0];
    for (size_t start = 0; start < entry_name.size(); ++start) {
      uint32_t node = 0;
      for (size_t end = start; end < entry_name.size(); ++end) {
        node = index.names.Child(node, entry_name[end]);
        if (node == Trie::kNone) break;
        uint32_t count = index.name_count[node];
        if (count != 0 && entry_name.find(entry_name.substr(start, end + 1 - start)) == start) {
          matches += count;
        }
      }
      node = 0;
      for (size_t end = start; end < entry_name.size(); ++end) {
        node = index.extensions.Child(node, entry_name[end]);
        if (node == Trie::kNone) break;
        last_compared = std::max(last_compared, index.extension_last[node]);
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
