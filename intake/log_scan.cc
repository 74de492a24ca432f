#include "intake/log_scan.h"

#include <algorithm>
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

// Records are fields, not lines: a line of another number of fields shifts
// every record behind it. Where that first happened explains a log that
// ends in the middle of a record.
class OutOfStep {
 public:
  // A field was read from behind `line_ends_before` line ends to behind
  // `line_ends_after`.
  void FieldRead(int64_t line_ends_before, int64_t line_ends_after) {
    ++fields_on_line_;
    if (line_ends_after == line_ends_before) return;
    if (fields_on_line_ != kLogRecordFields && first_line_ == 0) {
      first_line_ = line_ends_before + 1;
      first_fields_ = fields_on_line_;
    }
    fields_on_line_ = 0;
  }
  // "; the record on line L holds F fields": the first line of another
  // number of fields than a record's, else the line the read stopped in
  // (behind `line_ends` line ends); empty when that has none.
  std::string Note(int64_t line_ends) const {
    int64_t line = first_line_, fields = first_fields_;
    if (line == 0) {
      if (fields_on_line_ == 0) return "";
      line = line_ends + 1;
      fields = fields_on_line_;
    }
    return "; the record on line " + std::to_string(line) + " holds " +
           Counted(double(fields), "field", "fields");
  }

 private:
  int fields_on_line_ = 0;
  int64_t first_line_ = 0;
  int first_fields_ = 0;
};

}  // namespace

namespace {

// The digests of what the scan reads: of all of it, and of each stretch
// asked for.
class ScanTap : public ReadTap {
 public:
  explicit ScanTap(const std::vector<LogStretch>& stretches)
      : stretches_(stretches), digests_(stretches.size()) {}
  void BytesRead(int64_t offset, std::string_view bytes) override {
    all_.Update(bytes);
    for (size_t i = 0; i < stretches_.size(); ++i) {
      const int64_t from = std::max(offset, stretches_[i].offset);
      const int64_t to = std::min(offset + static_cast<int64_t>(bytes.size()),
                                  stretches_[i].offset + stretches_[i].bytes.size);
      if (from < to) digests_[i].Update(bytes.substr(from - offset, to - from));
    }
  }
  ContentDigest all() const { return all_.Digest(); }
  bool Holds(size_t i) const { return digests_[i].Digest() == stretches_[i].bytes; }

 private:
  const std::vector<LogStretch>& stretches_;
  Sha256 all_;
  std::vector<Sha256> digests_;
};

}  // namespace

LogScanResult ScanDownloadLog(const std::string& log_path, ScreenEvents& screen,
                              std::string* in_memory_tally) {
  LogScanOptions options;
  options.in_memory_tally = in_memory_tally;
  return ScanDownloadLog(log_path, screen, options);
}

LogScanResult ScanDownloadLog(const std::string& log_path, ScreenEvents& screen,
                              const LogScanOptions& options) {
  LogScanResult counted;
  counted.no_log = options.no_log;
  counted.stretches.resize(options.stretches.size());
  ScanTap tap(options.stretches);
  std::optional<InputFile> log_file;
  if (!options.no_log) {
    log_file.emplace(options.read_from.empty()
                         ? InputFile::Open(log_path, "download log")
                         : InputFile::OpenFor(options.read_from, log_path, "download log"));
    log_file->set_tap(&tap);
  }
  StepBoundary();
  TallyOut tally(options.in_memory_tally);
  StepBoundary();
  // Taken once: bytes appended while the scan runs are read as records but
  // never raise the total.
  const float total_bytes = log_file ? static_cast<float>(log_file->Length()) : 0;
  std::optional<TextSource> log;
  if (log_file) log.emplace(std::move(*log_file));
  screen.LogScanHeader(log_path);

  std::array<std::string, kLogRecordFields> fields;
  int64_t record = 0;
  OutOfStep step;
  while (log && !log->AtEnd()) {
    StepBoundary();
    ++record;
    const int64_t record_start = log->BytesConsumed();
    try {
      for (std::string& field : fields) {
        const int64_t line_ends = log->LineEndsTaken();
        field = log->ReadStringField();
        step.FieldRead(line_ends, log->LineEndsTaken());
      }
    } catch (const Failure& failure) {
      // Where the reading stopped, for the operator who mends the log.
      throw Failure(failure.doing(), failure.path(),
                    failure.reason() + " at record " + std::to_string(record) + ", byte " +
                        std::to_string(log->BytesConsumed()) + step.Note(log->LineEndsTaken()));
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
        for (size_t i = 0; i < options.stretches.size(); ++i) {
          const LogStretch& stretch = options.stretches[i];
          StretchRecords& records = counted.stretches[i];
          if (record_start < stretch.offset ||
              record_start >= stretch.offset + stretch.bytes.size) {
            continue;
          }
          if (records.end == 0) records.first = counted.tally_record_count;
          records.end = counted.tally_record_count + 1;
        }
        StepBoundary();
        counted.tally_record_count += 1;
        screen.ReadingLine(file_name);
        counted.downloads_counted += 1;
        screen.DownloadsLine(counted.downloads_counted);
        break;
    }
    screen.ByteCounters(total_bytes, RemainingBytes(total_bytes, log->BytesConsumed()));
  }
  if (log) {
    // Behind a Ctrl-Z nothing is a record, but all of it was the log.
    if (log->EndedAtCtrlZ()) log->DrainFile();
    log->Close();
  }
  tally.Close();
  counted.read = tap.all();
  for (size_t i = 0; i < counted.stretches.size(); ++i) counted.stretches[i].found = tap.Holds(i);
  return counted;
}

}  // namespace dlcount
