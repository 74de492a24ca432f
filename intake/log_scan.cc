#include "intake/log_scan.h"

#include <array>
#include <optional>

#include "intake/tally_file.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {

namespace {

constexpr int kBlockSize = 128;

// The figure moves in whole 128-byte blocks of what the field reads have
// taken, so after the last record it lies between -127 and 0.
double RemainingBytes(float total_bytes, int64_t bytes_consumed) {
  int64_t blocks = (bytes_consumed + kBlockSize - 1) / kBlockSize;
  return static_cast<double>(total_bytes) - static_cast<double>(kBlockSize) * blocks;
}

}  // namespace

LogDecision DecideLogRecord(std::string_view field1, std::string_view file_name) {
  if (field1 == kUploadMarker) return LogDecision::kUpload;
  // Only the last three characters count, wherever the dot stands.
  std::string_view ending = LastChars(TrimRight(file_name), 3);
  if (ContainmentPosition(ending, "QW") > 0 || ContainmentPosition(ending, "WK") > 0 ||
      ContainmentPosition(ending, "CAP") > 0) {
    return LogDecision::kExcludedName;
  }
  return LogDecision::kCountedDownload;
}

namespace {

// Where the counted names go: the tally file, or its bytes in memory.
class TallyOut {
 public:
  explicit TallyOut(std::string* memory) : memory_(memory) {
    if (memory_ == nullptr) file_.emplace(TallyFile::Open(kTallyFileName));
  }
  void WriteNext(std::string_view name) {
    if (memory_ != nullptr) {
      *memory_ += TallyField(name);
    } else {
      file_->WriteNext(name);
    }
  }
  void Close() {
    if (file_) file_->Close();
  }

 private:
  std::string* memory_;
  std::optional<TallyFile> file_;
};

}  // namespace

LogScanResult ScanDownloadLog(const std::string& log_path, ScreenEvents& screen,
                              std::string* in_memory_tally) {
  InputFile log_file = InputFile::Open(log_path, "download log");
  StepBoundary();
  TallyOut tally(in_memory_tally);
  StepBoundary();
  // Taken once: bytes appended while the scan runs are read as records but
  // never raise the total.
  float total_bytes = static_cast<float>(log_file.Length());
  TextSource log(std::move(log_file));
  LogScanResult counted;
  screen.LogScanHeader(log_path);

  std::array<std::string, kLogRecordFields> fields;
  int64_t record = 0;
  while (!log.AtEnd()) {
    StepBoundary();
    ++record;
    try {
      for (std::string& field : fields) field = log.ReadStringField();
    } catch (const Failure& failure) {
      // Where the reading stopped, for the operator who mends the log.
      throw Failure(failure.doing(), failure.path(),
                    failure.reason() + " at record " + std::to_string(record) + ", byte " +
                        std::to_string(log.BytesConsumed()));
    }
    const std::string& file_name = fields[4];
    switch (DecideLogRecord(fields[0], file_name)) {
      case LogDecision::kUpload:
        counted.uploads_skipped += 1;
        screen.UploadSkipped();
        break;
      case LogDecision::kExcludedName:
        counted.names_excluded += 1;
        screen.NameExcluded(file_name);
        break;
      case LogDecision::kCountedDownload:
        screen.DownloadFound();
        tally.WriteNext(file_name);
        StepBoundary();
        counted.tally_record_count += 1;
        screen.ReadingLine(file_name);
        counted.downloads_counted += 1;
        screen.DownloadsLine(counted.downloads_counted);
        break;
    }
    screen.ByteCounters(total_bytes, RemainingBytes(total_bytes, log.BytesConsumed()));
  }
  log.Close();
  tally.Close();
  return counted;
}

}  // namespace dlcount
