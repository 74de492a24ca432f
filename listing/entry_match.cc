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

bool wide_layout_for_tests = false;

// A set of texts of at most 12 bytes as a trie, each text with a value.
// Walking down from one position of an entry name visits exactly the texts
// of the set that begin there, so an entry costs a few steps per position,
// however many downloads there are; the trie grows with the distinct names,
// not with the records. The texts of one and two bytes have fixed nodes in
// dense tables, since every walk passes them; longer ones are hashed, an
// edge in eight bytes while the node numbers fit 24 bits (tallies of up to
// about 1.4 million records), the value behind a flag so that only a text
// of the set costs a second look.
class Trie {
 public:
  using Node = uint32_t;
  static constexpr Node kRoot = 0;
  static constexpr Node kNone = 0xFFFFFFFFu;

  // `most_texts`: at most this many distinct texts will be inserted.
  explicit Trie(uint64_t most_texts)
      : level1_(256),
        compact_(!wide_layout_for_tests &&
                 kFirstLong + most_texts * kTallyRecordLength + 1 < kCompactNodes) {}

  // Adds `text` with its prefixes (their values 0 while they are not added
  // themselves); returns its value, which the caller makes non-zero.
  uint32_t& Insert(std::string_view text) {
    Node node = kRoot;
    Node parent = kRoot;
    for (char c : text) {
      parent = node;
      node = Add(node, static_cast<uint8_t>(c));
    }
    if (node >= kFirstLong) {
      uint8_t byte = static_cast<uint8_t>(text.back());
      if (compact_) {
        Slot(compact_edges_, CompactKey(parent, byte))->child |= kFlag;
      } else {
        Slot(wide_edges_, WideKey(parent, byte))->child |= kFlag;
      }
    }
    return ValueOf(node);
  }

  uint32_t root_value() const { return root_value_; }

  // The child of `node` by `byte`, or kNone; sets *value to its value.
  Node Child(Node node, uint8_t byte, uint32_t* value) const {
    if (node < kFirstDense2) {
      const std::vector<DenseSlot>& level = node == kRoot ? level1_ : level2_;
      size_t index = node == kRoot ? byte : (node - 1) * 256 + byte;
      if (level.empty() || !level[index].present) return kNone;
      *value = level[index].value;
      return static_cast<Node>((node == kRoot ? 1 : kFirstDense2) + index);
    }
    uint32_t child = 0;
    if (!Lookup(node, byte, &child)) return kNone;
    Node id = child & ~kFlag;
    *value = (child & kFlag) != 0 ? deep_values_[id - kFirstLong] : 0;
    return id;
  }

 private:
  // Nodes 1-256 are the one-byte texts, the next 65536 the two-byte ones.
  static constexpr Node kFirstDense2 = 257;
  static constexpr Node kFirstLong = kFirstDense2 + 65536;
  static constexpr uint64_t kCompactNodes = uint64_t{1} << 24;
  static constexpr uint32_t kFlag = 0x80000000u;  // the child's value is not 0

  struct DenseSlot {
    uint32_t value = 0;
    bool present = false;
  };
  struct CompactEdge {
    uint32_t key = 0;  // parent << 8 | byte, plus one; 0: free
    uint32_t child = 0;
  };
  struct WideEdge {
    uint64_t key = 0;
    uint32_t child = 0;
  };

  uint32_t& ValueOf(Node node) {
    if (node == kRoot) return root_value_;
    if (node <= 256) return level1_[node - 1].value;
    if (node < kFirstLong) return level2_[node - kFirstDense2].value;
    return deep_values_[node - kFirstLong];
  }

  static uint32_t CompactKey(Node parent, uint8_t byte) { return (parent << 8 | byte) + 1; }
  static uint64_t WideKey(Node parent, uint8_t byte) {
    return (static_cast<uint64_t>(parent) << 8 | byte) + 1;
  }

  Node Add(Node node, uint8_t byte) {
    if (node < kFirstDense2) {
      std::vector<DenseSlot>& level = node == kRoot ? level1_ : level2_;
      if (level.empty()) level.resize(65536);
      size_t index = node == kRoot ? byte : (node - 1) * 256 + byte;
      level[index].present = true;
      return static_cast<Node>((node == kRoot ? 1 : kFirstDense2) + index);
    }
    uint32_t child = 0;
    if (Lookup(node, byte, &child)) return child & ~kFlag;
    Node id = kFirstLong + static_cast<Node>(deep_values_.size());
    deep_values_.push_back(0);
    if (compact_) {
      Put(compact_edges_, CompactKey(node, byte), id);
    } else {
      Put(wide_edges_, WideKey(node, byte), id);
    }
    return id;
  }

  bool Lookup(Node node, uint8_t byte, uint32_t* child) const {
    if (compact_) {
      const CompactEdge* edge = Slot(compact_edges_, CompactKey(node, byte));
      if (edge == nullptr || edge->key == 0) return false;
      *child = edge->child;
      return true;
    }
    const WideEdge* edge = Slot(wide_edges_, WideKey(node, byte));
    if (edge == nullptr || edge->key == 0) return false;
    *child = edge->child;
    return true;
  }

  static size_t Hash(uint64_t key, size_t mask) {
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 32)) & mask;
  }

  // The slot holding `key`, or the free one where it belongs; nullptr for an
  // empty table.
  template <typename Edge, typename Key>
  static Edge* Slot(std::vector<Edge>& edges, Key key) {
    if (edges.empty()) return nullptr;
    size_t mask = edges.size() - 1;
    for (size_t i = Hash(key, mask);; i = (i + 1) & mask) {
      if (edges[i].key == key || edges[i].key == 0) return &edges[i];
    }
  }
  template <typename Edge, typename Key>
  static const Edge* Slot(const std::vector<Edge>& edges, Key key) {
    return Slot(const_cast<std::vector<Edge>&>(edges), key);
  }

  template <typename Edge, typename Key>
  void Put(std::vector<Edge>& edges, Key key, Node child) {
    if ((edge_count_ + 1) * 2 > edges.size()) {
      std::vector<Edge> old(edges.empty() ? 64 : edges.size() * 2);
      old.swap(edges);
      for (const Edge& edge : old) {
        if (edge.key != 0) *Slot(edges, edge.key) = edge;
      }
    }
    Edge* slot = Slot(edges, key);
    slot->key = key;
    slot->child = child;
    ++edge_count_;
  }

  uint32_t root_value_ = 0;
  std::vector<DenseSlot> level1_;  // by byte
  std::vector<DenseSlot> level2_;  // by first byte * 256 + second; made with the first
  bool compact_;
  std::vector<CompactEdge> compact_edges_;  // longer texts, by parent node and byte
  std::vector<WideEdge> wide_edges_;        // the same, for very large tallies
  std::vector<uint32_t> deep_values_;       // by node, from kFirstLong
  size_t edge_count_ = 0;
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
  explicit Index(int64_t records)
      : names(static_cast<uint64_t>(records)), extensions(static_cast<uint64_t>(records)) {}

  std::string fields;  // records 1..R, 12 bytes each, as read
  Trie names;          // value: records whose name is that text
  Trie extensions;     // value: the last record whose extension it is, or 0
  // last_longer[j]: the last record whose extension has more than j
  // characters; it decides column 69 + j of the skip notice row.
  int64_t last_longer[3] = {0, 0, 0};

  std::string_view Name(int64_t k) const {
    return Trim(std::string_view(fields).substr((k - 1) * kTallyRecordLength, kTallyRecordLength));
  }
};

void IndexedEntryMatcher::UseWideLayoutForTests(bool wide) { wide_layout_for_tests = wide; }

IndexedEntryMatcher::IndexedEntryMatcher(std::string tally_name, int64_t record_count)
    : tally_name_(std::move(tally_name)), record_count_(record_count) {}

IndexedEntryMatcher::~IndexedEntryMatcher() { delete index_; }

void IndexedEntryMatcher::Load() {
  auto index = std::make_unique<Index>(record_count_);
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
    matches = index.names.root_value();
    last_compared = index.extensions.root_value();
    for (size_t start = 0; start < entry_name.size(); ++start) {
      Trie::Node node = Trie::kRoot;
      uint32_t value = 0;
      for (size_t end = start; end < entry_name.size(); ++end) {
        node = index.names.Child(node, static_cast<uint8_t>(entry_name[end]), &value);
        if (node == Trie::kNone) break;
        if (value != 0 && entry_name.find(entry_name.substr(start, end + 1 - start)) == start) {
          matches += value;
        }
      }
      node = Trie::kRoot;
      for (size_t end = start; end < entry_name.size(); ++end) {
        node = index.extensions.Child(node, static_cast<uint8_t>(entry_name[end]), &value);
        if (node == Trie::kNone) break;
        last_compared = std::max<int64_t>(last_compared, value);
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
