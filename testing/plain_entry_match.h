// The plain algorithm: the record loop with the tally file opened for every
// entry and every record read, compared and shown, and every old count
// passed through the scratch number file. Slow on a big board; the program's
// own way must leave exactly what it leaves.
#ifndef DLCOUNT_TESTING_PLAIN_ENTRY_MATCH_H_
#define DLCOUNT_TESTING_PLAIN_ENTRY_MATCH_H_

#include <string>

#include "app/driver.h"
#include "listing/entry_match.h"

namespace dlcount {

class PlainEntryMatcher : public EntryMatcher {
 public:
  PlainEntryMatcher(std::string tally_name, int64_t record_count)
      : tally_name_(std::move(tally_name)), record_count_(record_count) {}

  float MatchEntry(std::string_view entry_name, float m, ScreenEvents& screen) override;

 private:
  std::string tally_name_;
  int64_t record_count_;
};

// The plain algorithm of a whole run.
MatchingAlgorithm PlainMatching();

}  // namespace dlcount

#endif  // DLCOUNT_TESTING_PLAIN_ENTRY_MATCH_H_
