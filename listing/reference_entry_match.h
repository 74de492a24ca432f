// The record loop done the plain way: the tally file opened for every entry,
// every record read, compared and shown. Slow on a big board; kept as the
// yardstick that the indexed matcher must agree with.
#ifndef DLCOUNT_LISTING_REFERENCE_ENTRY_MATCH_H_
#define DLCOUNT_LISTING_REFERENCE_ENTRY_MATCH_H_

#include <string>

#include "listing/entry_match.h"

namespace dlcount {

class ReferenceEntryMatcher : public EntryMatcher {
 public:
  ReferenceEntryMatcher(std::string tally_name, int64_t record_count)
      : tally_name_(std::move(tally_name)), record_count_(record_count) {}

  float MatchEntry(std::string_view entry_name, float m, ScreenEvents& screen) override;

 private:
  std::string tally_name_;
  int64_t record_count_;
};

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_REFERENCE_ENTRY_MATCH_H_
