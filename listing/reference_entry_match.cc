/*
 * Counts the records whose trimmed name occurs in an entry name; the extension test only decides
 * which notice the screen gets.
 */
#include "listing/reference_entry_match.h"

#include "intake/tally_file.h"
#include "platform/stop.h"
#include "textio/text_ops.h"

namespace dlcount {

float ReferenceEntryMatcher::MatchEntry(std::string_view entry_name, float m,
                                        ScreenEvents& screen) {
  float match_count = 0;
  float records_examined = 0;
  TallyFile tally = TallyFile::Open(tally_name_);
  for (int64_t k = 1; k <= record_count_; ++k) {
    StepBoundary();
    std::string field = tally.ReadNext();
    std::string_view record_name = Trim(field);
    std::string_view extension = RecordExtension(record_name);
    if (ContainmentPosition(entry_name, extension) == 0) {
      screen.SkipNotice(std::string(kRecordSkippingLabel) + std::string(extension), kColourRed);
    } else {
      screen.SkipNotice(kRecordComparedNotice, kColourDarkGrey);
      screen.RecordProgress(record_name, records_examined, m);
    }
    // Runs after either notice, so the count rests on the full record name alone, and a record
    // that stands in the tally twice adds two.
    if (ContainmentPosition(entry_name, record_name) >= 1) match_count += 1;
    // Raised after the progress call, so the first record is reported with 0 examined.
    records_examined += 1;
    screen.MatchedCount(match_count);
  }
  tally.Close();
  return match_count;
}

}  // namespace dlcount
