// Matching one entry against this run's tally: how many of the counted
// downloads have a name contained in the entry name, and the screen events of
// the record loop.
#ifndef DLCOUNT_LISTING_ENTRY_MATCH_H_
#define DLCOUNT_LISTING_ENTRY_MATCH_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_events.h"

namespace dlcount {

// The last three characters of a record name: what the extension test looks for.
std::string_view RecordExtension(std::string_view record_name);

// What record `record_name`, the (n+1)-th examined, shows for an entry:
// skipped for its extension when that does not occur in the entry name,
// otherwise compared.
void ShowRecord(std::string_view entry_name, std::string_view record_name, float n, float m,
                ScreenEvents& screen);

// A counted name and how many of the run's downloads had it.
struct NameDownloads {
  std::string name;
  int64_t downloads = 0;
  bool operator==(const NameDownloads&) const = default;
};

class EntryMatcher {
 public:
  virtual ~EntryMatcher() = default;
  // The record loop for one entry over tally records 1 to R: returns the
  // match count and leaves `screen` as showing every record's skip notice or
  // record progress, and its matched count, would leave it. `m` is downloads
  // counted. Throws Failure when the tally file cannot be read.
  virtual float MatchEntry(std::string_view entry_name, float m, ScreenEvents& screen) = 0;
  // How many distinct tally names no entry matched so far; 0 when the
  // matcher does not keep track.
  virtual int64_t NamesMatchedNowhere() const { return 0; }
  // Those names, each once with its downloads, in byte order; empty when
  // the matcher does not keep track.
  virtual std::vector<NameDownloads> NamesMatchedNowhereListed() const { return {}; }
  // True when MatchEntry from now on reads no file and raises only a few
  // events for an entry: the matching may then be done ahead, on another
  // thread, with its events written down (used by one thread at a time).
  virtual bool MatchesInMemory() const { return false; }
};

// Makes the matcher of one listing phase, for the tally file `tally_name` of
// `record_count` records.
using EntryMatcherMaker = std::unique_ptr<EntryMatcher> (*)(std::string tally_name,
                                                            int64_t record_count);

// Reads the tally once, on the first entry, and answers every entry from an
// index of its names: the cost of an entry does not grow with the number of
// downloads. Of the events of one entry it raises only those whose cells
// survive to the entry's end, in their order, so the screen ends the same.
class IndexedEntryMatcher : public EntryMatcher {
 public:
  // `record_count` is R, the tally record count of this run.
  IndexedEntryMatcher(std::string tally_name, int64_t record_count);
  // The same matcher over tally records held in memory (12 bytes each, as
  // the tally file holds them): no file is read.
  static std::unique_ptr<IndexedEntryMatcher> OverRecords(std::string records);
  ~IndexedEntryMatcher() override;
  IndexedEntryMatcher(const IndexedEntryMatcher&) = delete;
  IndexedEntryMatcher& operator=(const IndexedEntryMatcher&) = delete;

  float MatchEntry(std::string_view entry_name, float m, ScreenEvents& screen) override;
  int64_t NamesMatchedNowhere() const override;
  std::vector<NameDownloads> NamesMatchedNowhereListed() const override;
  // Once the tally is read (or when it is held in memory), and while the
  // record loop's events are those of a few records.
  bool MatchesInMemory() const override;
  // The bytes the index holds; 0 before the first entry.
  size_t IndexBytes() const;

 private:
  struct Index;
  void Load();
  // The whole record loop's events, for tallies too large for the shortcut.
  void ShowEveryRecord(std::string_view entry_name, float m, ScreenEvents& screen) const;
  // The events of the few records whose cells survive the loop.
  void ShowDeciders(std::string_view entry_name, int64_t last_compared, float m,
                    ScreenEvents& screen) const;

  std::string tally_name_;
  int64_t record_count_;
  std::optional<std::string> records_;  // the tally in memory, instead of its file
  std::unique_ptr<Index> index_;        // made on the first entry
};

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_ENTRY_MATCH_H_
