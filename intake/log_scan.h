// The download log scan: reads the log record by record, decides which
// records are counted downloads, writes each one to the tally file and counts
// them, showing its progress on the status screen.
// The log record, byte for byte: doc/formats.md, "Download log record".
#ifndef DLCOUNT_INTAKE_LOG_SCAN_H_
#define DLCOUNT_INTAKE_LOG_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "display/screen_events.h"

namespace dlcount {

inline constexpr int kLogRecordFields = 8;
inline constexpr std::string_view kUploadMarker = "(U)";

// How a log record is taken, by the rows of the decision table in order.
enum class LogDecision { kUpload, kExcludedName, kCountedDownload };

// field1 is the upload marker field, file_name field 5 of the record.
LogDecision DecideLogRecord(std::string_view field1, std::string_view file_name);

// What a scan counted. All counting is in single precision, as the board's
// files expect; the tally's record count is exact.
struct LogScanResult {
  float downloads_counted = 0;
  int64_t tally_record_count = 0;
  float uploads_skipped = 0;
  float names_excluded = 0;
};

// Scans the log at `log_path` into the tally file, from its record 1, and
// returns what it counted. Throws Failure when the log or the tally file
// cannot be opened, read or written, and when a record is cut short by the
// end of the log; the tally records written so far stay.
// With `in_memory_tally`, the tally records (12 bytes each, as the file
// would hold them) are appended there instead and no file is opened but the
// log.
LogScanResult ScanDownloadLog(const std::string& log_path, ScreenEvents& screen,
                              std::string* in_memory_tally = nullptr);

}  // namespace dlcount

#endif  // DLCOUNT_INTAKE_LOG_SCAN_H_
