// The download log scan on any log, drawn on the status screen: the tally
// file holds exactly one field per counted download, the same fields as
// the log's records read as INPUT fields from memory give, and the counters
// agree with it.
#include <array>

#include "display/status_screen.h"
#include "intake/log_scan.h"
#include "intake/tally_file.h"
#include "platform/base/failure.h"
#include "tests/fuzz/fuzz_support.h"
#include "textio/text_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dlcount;
  using namespace dlcount::fuzz;
  EnterScratchDirectory();
  std::string log(reinterpret_cast<const char*>(data), size);
  WriteFile("DL.LOG", log);
  RemoveFile(std::string(kTallyFileName));

  // What the scan must write, from the same bytes in memory.
  std::string expected_tally;
  bool expected_failure = false;
  TextSource source = TextSource::FromBytes(log);
  try {
    std::array<std::string, kLogRecordFields> fields;
    while (!source.AtEnd()) {
      for (std::string& field : fields) field = source.ReadStringField();
      if (DecideLogRecord(fields[0], fields[4]) == LogDecision::kCountedDownload) {
        expected_tally += TallyField(fields[4]);
      }
    }
  } catch (const Failure&) {
    expected_failure = true;
  }

  StatusScreen screen;
  screen.Banner();
  bool failed = false;
  LogScanResult scan;
  try {
    scan = ScanDownloadLog("DL.LOG", screen);
  } catch (const Failure& failure) {
    failed = true;
    FUZZ_CHECK(std::string(failure.what()).find("DL.LOG") != std::string::npos);
  }
  FUZZ_CHECK(failed == expected_failure);
  FUZZ_CHECK(ReadFile(std::string(kTallyFileName)) == expected_tally);
  if (!failed) {
    FUZZ_CHECK(scan.tally_record_count ==
               static_cast<int64_t>(expected_tally.size() / kTallyRecordLength));
    FUZZ_CHECK(scan.downloads_counted == static_cast<float>(scan.tally_record_count));
  }
  return 0;
}
