// The download line under every file entry of a listing, the pending
// download line that holds it back until it can be written, and the reading
// back of an old line's count.
// The line, byte for byte: doc/formats.md, "Listing lines".
#ifndef DLCOUNT_LISTING_DOWNLOAD_LINE_H_
#define DLCOUNT_LISTING_DOWNLOAD_LINE_H_

#include <string>
#include <string_view>

#include "textio/text_sink.h"

namespace dlcount {

inline constexpr std::string_view kDownloadLabel = "@X0ADownloaded @X0F";
inline constexpr std::string_view kDownloadSuffix = "  @X0ATime(s)@X0F";
// A line is a download line when, after its leading blanks, it begins so.
inline constexpr std::string_view kDownloadMark = "| @X0ADownload";
inline constexpr int kDownloadLineColumn = 32;
// The count stands at this position of a download line after its leading
// blanks are removed.
inline constexpr size_t kCountPosition = 22;
inline constexpr std::string_view kScratchNumberFile = "number.tmp";

struct PendingDownloadLine {
  bool pending = false;  // its label and suffix are kDownloadLabel and kDownloadSuffix
  float new_count = 0;
  float old_count = 0;
};

// Writes the download line when one is pending: blanks to column 32, "| ",
// the label, new + old count in print form, the suffix and a line end. The
// pending line is not changed. Throws Failure when the write fails.
void WritePendingDownloadLine(const PendingDownloadLine& pending, TextSink& out);

void ClearPendingDownloadLine(PendingDownloadLine& pending);

// Made pending with the new count given; the old count is left alone.
void SetUpPendingDownloadLine(PendingDownloadLine& pending, float new_count);

// True when `line`, after its leading blanks, begins with the download mark.
bool IsDownloadLine(std::string_view line);

// The count a download line holds: the text-to-number rule from position 22
// of the line (leading blanks removed) to the end of its number, as single
// precision; 0 when there is none. Returns false when the number is beyond
// the double range.
bool ReadDownloadCount(std::string_view line, float* count);

// What a count becomes when it passes through the scratch number file: its
// number text read back as a numeric field (7 significant digits survive).
float ThroughNumberText(float count);

// Whether the scratch number file has been through one round trip in this
// run. Once it has, later captures give the same value without the file: it
// is made anew and deleted every time, so nothing but another program
// creating "number.tmp" in the middle of a run could tell the difference.
struct ScratchNumberFile {
  bool proven = false;
  bool always = false;  // every capture through the file, as the plain algorithm does
};

// Captures the old count of a download line into `pending`, the value
// passing through the scratch number file "number.tmp" in the current
// directory: it is created, written, read back and deleted, so none is left
// behind and one that was there before is gone. `listing_path` names the
// listing in messages. Throws Failure.
void CaptureOldCount(std::string_view line, std::string_view listing_path,
                     PendingDownloadLine& pending, ScratchNumberFile& scratch_file);

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_DOWNLOAD_LINE_H_
