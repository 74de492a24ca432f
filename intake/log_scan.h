// The download log scan: reads the log record by record, decides which
// records are counted downloads, writes each one to the tally file and counts
// them, showing its progress on the status screen.
// The log record, byte for byte: doc/formats.md, "Download log record".
#ifndef DLCOUNT_INTAKE_LOG_SCAN_H_
#define DLCOUNT_INTAKE_LOG_SCAN_H_

#include <string>
#include <string_view>

#include "app/run_state.h"
#include "display/screen_events.h"

namespace dlcount {

inline constexpr int kLogRecordFields = 8;
inline constexpr std::string_view kUploadMarker = "(U)";

// How a log record is taken, by the rows of the decision table in order.
enum class LogDecision { kUpload, kExcludedName, kCountedDownload };

// field1 is the upload marker field, file_name field 5 of the record.
LogDecision DecideLogRecord(std::string_view field1, std::string_view file_name);

// Scans the log at `log_path` into the tally file. Sets
// counters.next_tally_record from 1 and raises counters.downloads_counted.
// Throws Failure when the log or the tally file cannot be opened, read or
// written, and when a record is cut short by the end of the log; the tally
// records written so far stay.
void ScanDownloadLog(const std::string& log_path, RunCounters& counters, ScreenEvents& screen);

}  // namespace dlcount

#endif  // DLCOUNT_INTAKE_LOG_SCAN_H_
