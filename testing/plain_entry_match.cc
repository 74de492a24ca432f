/*
 * Counts, for one entry, the tally records that pass the containment check, raising screen events
 * record by record. Each call opens the tally afresh and closes it at the end, so no read position
 * carries over between entries.
 */
#include "testing/plain_entry_match.h"

#include <algorithm>
#include <memory>

#include "intake/tally_file.h"
#include "platform/base/stop.h"
#include "textio/text_ops.h"

namespace dlcount {

float PlainEntryMatcher::MatchEntry(std::string_view entry_name, float m, ScreenEvents& screen) {
  float match_count = 0;
  float records_examined = 0;
  TallyFile tally = TallyFile::Open(tally_name_);
  std::unique_ptr<char[]> chunk;
  int64_t in_chunk = 0;  // records read into `chunk`
  int64_t next = 0;      // the next of them to examine
  for (int64_t k = 1; k <= record_count_; ++k) {
    StepBoundary();
    if (next == in_chunk) {
      // Record k is not read yet, so record_count_ - k + 1 remain: 10 records in chunks of 4 would
      // be read as 4, 4 and 2.
      in_chunk = std::min(kTallyChunkRecords, record_count_ - k + 1);
      if (!chunk) chunk = std::make_unique<char[]>(kTallyChunkRecords * kTallyRecordLength);
      tally.ReadRecords(chunk.get(), in_chunk);
      next = 0;
    }
    // Views the buffer without copying, so it holds just until the next refill.
    std::string_view field(chunk.get() + next * kTallyRecordLength, kTallyRecordLength);
    ++next;
    std::string_view record_name = Trim(field);
    // Comes before the increment, so the first record is shown with 0 examined.
    ShowRecord(entry_name, record_name, records_examined, m, screen);
    if (ContainmentPosition(entry_name, record_name) >= 1) match_count += 1;
    records_examined += 1;
    screen.MatchedCount(match_count);
  }
  tally.Close();
  return match_count;
}

MatchingAlgorithm PlainMatching() {
  return MatchingAlgorithm{
      .make_matcher = [](std::string tally_name,
                         int64_t record_count) -> std::unique_ptr<EntryMatcher> {
        return std::make_unique<PlainEntryMatcher>(std::move(tally_name), record_count);
      },
      .every_count_through_scratch_file = true};
}

}  // namespace dlcount
