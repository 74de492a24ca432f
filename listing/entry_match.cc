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

// A set of texts of at most 12 bytes as a trie, each text with a value.
// Walking down from one position of an entry name visits exactly the texts
// of the set that begin there, so an entry costs a few steps per position,
// however many downloads there are; the trie grows with the distinct names,
// not with the records. The texts of one and two bytes have fixed nodes in
// dense tables, since every walk passes them; longer ones are hashed, with
// the value in the same slot as the edge, one memory access per step.
class Trie {
 public:
  using Node = uint32_t;
  static constexpr Node kRoot = 0;
  static constexpr Node kNone = 0xFFFFFFFFu;

  Trie() : level1_(256) {}

  // The value of `text`, which is added with its prefixes when missing
  // (their values 0).
  uint32_t* Insert(std::string_view text) {
    Node node = kRoot;
    uint32_t* value = &root_value_;
    for (char c : text) {
      value = Find(node, static_cast<uint8_t>(c), &node, /*add=*/true);
    }
    return value;
  }

  uint32_t root_value() const { return root_value_; }

  // The child of `node` by `byte`, or kNone; sets *value to its value.
  Node Child(Node node, uint8_t byte, uint32_t* value) const {
    Node child = kNone;
    const uint32_t* found = const_cast<Trie*>(this)->Find(node, byte, &child, /*add=*/false);
    if (found == nullptr) return kNone;
    *value = *found;
    return child;
  }

 private:
  struct DenseSlot {
    uint32_t value = 0;
    bool present = false;
  };
  struct Edge {
    uint64_t key = 0;  // 0: free
    uint32_t child = 0;
    uint32_t value = 0;
  };
  // Nodes 1-256 are the one-byte texts, the next 65536 the two-byte ones.
  static constexpr Node kFirstLong = 1 + 256 + 65536;

  // The value of the child of `node` by `byte` (made when `add`), or nullptr.
  uint32_t* Find(Node node, uint8_t byte, Node* child, bool add) {
    if (node <= 256) {
      size_t index = node == kRoot ? byte : (node - 1) * 256 + byte;
      std::vector<DenseSlot>& level = node == kRoot ? level1_ : level2_;
      if (level.empty()) {
        if (!add) return nullptr;
        level.resize(65536);
      }
      DenseSlot& slot = level[index];
      if (!slot.present) {
        if (!add) return nullptr;
        slot.present = true;
      }
      *child = static_cast<Node>((node == kRoot ? 1 : 257) + index);
      return &slot.value;
    }
    uint64_t key = (static_cast<uint64_t>(node) << 8 | byte) + 1;
    if (add && (edge_count_ + 1) * 2 > edges_.size()) Grow();
    if (edges_.empty()) return nullptr;
    for (size_t i = Hash(key);; i = (i + 1) & mask_) {
      Edge& edge = edges_[i];
      if (edge.key == key) {
        *child = edge.child;
        return &edge.value;
      }
      if (edge.key == 0) {
        if (!add) return nullptr;
        edge.key = key;
        edge.child = next_node_++;
        ++edge_count_;
        *child = edge.child;
        return &edge.value;
      }
    }
  }
  size_t Hash(uint64_t key) const {
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 32)) & mask_;
  }
  void Grow() {
    std::vector<Edge> old(edges_.empty() ? 64 : edges_.size() * 2);
    old.swap(edges_);
    mask_ = edges_.size() - 1;
    for (const Edge& edge : old) {
      if (edge.key == 0) continue;
      size_t i = Hash(edge.key);
      while (edges_[i].key != 0) i = (i + 1) & mask_;
      edges_[i] = edge;
    }
  }

  uint32_t root_value_ = 0;
  std::vector<DenseSlot> level1_;  // by byte
  std::vector<DenseSlot> level2_;  // by first byte * 256 + second; made with the first
  std::vector<Edge> edges_;        // longer texts, hashed by parent node and byte
  size_t mask_ = 0;
  size_t edge_count_ = 0;
  Node next_node_ = kFirstLong;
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
  Trie names;          // value: records whose name is that text
  Trie extensions;     // value: the last record whose extension it is, or 0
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
    *index->names.Insert(name) += 1;
    // Record numbers fit: the tally record count is a float below 2^25.
    *index->extensions.Insert(extension) = static_cast<uint32_t>(k);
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
