#include "listing/download_line.h"

#include <cmath>

#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/files/files.h"
#include "textio/number_forms.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"
#include "textio/text_to_number.h"

namespace dlcount {

namespace {
constexpr std::string_view kBlanksToDownloadColumn = "                               ";
static_assert(kBlanksToDownloadColumn.size() == kDownloadLineColumn - 1);
}  // namespace

void WritePendingDownloadLine(const PendingDownloadLine& pending, TextSink& out) {
  if (!pending.pending) return;
  if (out.print_position() == 0) {
    // At the start of a line, as always in a pass: the same bytes as below,
    // written without counting columns that the line end resets.
    out.WriteLine({kBlanksToDownloadColumn, "| ", kDownloadLabel,
                   PrintForm(pending.new_count + pending.old_count), kDownloadSuffix});
    return;
  }
  out.Tab(kDownloadLineColumn);
  out.Write("| ");
  out.Write(kDownloadLabel);
  out.WriteNumber(pending.new_count + pending.old_count);
  out.Write(kDownloadSuffix);
  out.LineEnd();
}

void ClearPendingDownloadLine(PendingDownloadLine& pending) { pending = {}; }

void SetUpPendingDownloadLine(PendingDownloadLine& pending, float new_count) {
  pending.pending = true;
  pending.new_count = new_count;
}

bool IsDownloadLine(std::string_view line) {
  return TrimLeft(line).substr(0, kDownloadMark.size()) == kDownloadMark;
}

bool ReadDownloadCount(std::string_view line, float* count) {
  // The whole number from position 22 on, not a five-character window, so a
  // count of five or more digits is read back whole; up to 9999 both agree.
  std::string_view from_count = TrimLeft(line);
  from_count = from_count.size() >= kCountPosition ? from_count.substr(kCountPosition - 1)
                                                   : std::string_view();
  std::optional<double> value = TextToNumber(from_count);
  if (!value) return false;
  *count = ToSingle(*value);
  return true;
}

float ThroughNumberText(float count) {
  // A whole count of up to seven digits is written digit for digit and read
  // back as it was; only a zero loses its sign.
  if (count == 0) return 0.0f;
  if (std::fabs(count) < 1e7f && count == std::floor(count)) return count;
  std::optional<double> value = TextToNumber(NumberText(count));
  return value ? ToSingle(*value) : 0.0f;
}

void CaptureOldCount(std::string_view line, std::string_view listing_path,
                     PendingDownloadLine& pending, ScratchNumberFile& scratch_file) {
  float count = 0;
  if (!ReadDownloadCount(line, &count)) {
    throw Failure("cannot read download count in listing", std::string(listing_path),
                  "number out of range");
  }
  if (scratch_file.proven && !scratch_file.always) {
    pending.old_count = ThroughNumberText(count);
    return;
  }
  {
    OutputFile scratch = OutputFile::Create(kScratchNumberFile, "scratch number file");
    TextSink sink(&scratch);
    sink.Write(NumberText(count));
    sink.LineEnd();
    scratch.Close();
  }
  StepBoundary();
  {
    TextSource scratch(InputFile::OpenOwn(kScratchNumberFile, "scratch number file"));
    pending.old_count = scratch.ReadNumericField();
    scratch.Close();
  }
  StepBoundary();
  DeleteFiles(kScratchNumberFile, "scratch number file");
  scratch_file.proven = true;
}

}  // namespace dlcount
