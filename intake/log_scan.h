// The download log scan: reads the log record by record, decides which
// records are counted downloads, writes each one to the tally file and counts
// them, showing its progress on the status screen.
// The log record, byte for byte: doc/formats.md, "Download log record".
#ifndef DLCOUNT_INTAKE_LOG_SCAN_H_
#define DLCOUNT_INTAKE_LOG_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_events.h"
#include "platform/base/sha256.h"

namespace dlcount {

inline constexpr int kLogRecordFields = 8;
inline constexpr std::string_view kUploadMarker = "(U)";

// How a log record is taken, by the rows of the decision table in order.
enum class LogDecision { kUpload, kExcludedName, kCountedDownload };

// field1 is the upload marker field, file_name field 5 of the record.
LogDecision DecideLogRecord(std::string_view field1, std::string_view file_name);

// A stretch of the log's bytes whose counted records the caller wants to
// know: those of an earlier night, found where it expects them.
struct LogStretch {
  int64_t offset = 0;
  ContentDigest bytes;
};

// The counted records of a stretch, as tally records [first, end) (counted
// from 0), when the log holds the stretch's bytes at its offset.
struct StretchRecords {
  bool found = false;
  int64_t first = 0;
  int64_t end = 0;
};

// What a scan counted. All counting is in single precision, as the board's
// files expect; the tally's record count is exact.
struct LogScanResult {
  float downloads_counted = 0;
  int64_t tally_record_count = 0;
  float uploads_skipped = 0;
  float names_excluded = 0;
  bool no_log = false;  // there was none: nothing was counted
  // The bytes read: all of the log as the scan ended (behind a Ctrl-Z too).
  ContentDigest read;
  std::vector<StretchRecords> stretches;  // one per LogScanOptions::stretches
};

struct LogScanOptions {
  // The file read in the log's place (the log under its private name); the
  // screen and every message name the log. Empty: the log itself.
  std::string read_from = {};
  // There is no log tonight: nothing is read, and the scan counts as for an
  // empty log.
  bool no_log = false;
  std::vector<LogStretch> stretches = {};
  // The tally records (12 bytes each, as the file would hold them) are
  // appended here instead of the tally file, and no file is opened but the
  // log.
  std::string* in_memory_tally = nullptr;
};

// Scans the log at `log_path` into the tally file, from its record 1, and
// returns what it counted. Throws Failure when the log or the tally file
// cannot be opened, read or written, and when a record is cut short by the
// end of the log; the tally records written so far stay.
LogScanResult ScanDownloadLog(const std::string& log_path, ScreenEvents& screen,
                              const LogScanOptions& options);
// The same with the tally in memory when `in_memory_tally` is given.
LogScanResult ScanDownloadLog(const std::string& log_path, ScreenEvents& screen,
                              std::string* in_memory_tally = nullptr);

}  // namespace dlcount

#endif  // DLCOUNT_INTAKE_LOG_SCAN_H_
