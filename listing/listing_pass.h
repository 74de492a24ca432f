// The listing rewrite pass: brings one file listing up to date in a
// working copy beside it, which the replace service (replace/) then puts in
// the listing's place.
// The lines of a listing, byte for byte: doc/formats.md, "Listing lines".
#ifndef DLCOUNT_LISTING_LISTING_PASS_H_
#define DLCOUNT_LISTING_LISTING_PASS_H_

#include <string>
#include <string_view>

#include "display/screen_events.h"
#include "listing/download_line.h"
#include "listing/entry_match.h"
#include "listing/working_copy.h"
#include "replace/listing_rewrite.h"
#include "textio/text_kind.h"
#include "textio/text_sink.h"
#include "textio/text_source.h"

namespace dlcount {

inline constexpr int kEntryNameWidth = 13;

// The listing phase's counters, in single precision as the board's files
// expect; the passes are their only writers.
struct ListingCounters {
  float files_counter = 0;           // entry lines met, raised by the entry step
  float listings_processed = 0;      // raised at the start of every pass
  int64_t entries_counted_into = 0;  // entries with downloads of this run, for the summary
};

// What an entry line, and the pass around it, work with. Everything but the
// listing path lives for the whole listing phase.
struct PassContext {
  std::string listing_path;
  float header_line_count;
  float downloads_counted;  // of the log scan: the m of the record progress
  ListingCounters& counters;
  PendingDownloadLine& pending;
  EntryMatcher& matcher;
  ScratchNumberFile& scratch_file;
  ScreenEvents& screen;
};

// The entry name of a line: its first 13 characters, blanks removed at both ends.
std::string_view EntryName(std::string_view line);

// What a line is told by: in Unix text the CR of a line pasted with CR LF is
// written back but is no part of the line's entry name or columns.
std::string_view TextOfLine(std::string_view line, TextKind kind);

// True when the line is an entry line (it is not a header line).
bool IsEntryLine(std::string_view line);

// The entry step for one entry line: writes the pending download line of the
// entry before, raises the files counter, matches the entry against the
// tally and sets up its pending download line.
void EntryStep(std::string_view entry_name, TextSink& working_copy, PassContext& pass);

// Told what the pass does with every line it reads, for a report of what a
// rewrite changes. Each line read is told once, by LineKept or by
// DownloadLineTaken, after EntryMet when it is an entry line; `line` is the
// line as read, without its line end.
class PassObserver {
 public:
  virtual ~PassObserver() = default;
  // `pending` is written now, when it is pending: before an entry line, and
  // once after the last line.
  virtual void PendingLineDue(const PendingDownloadLine& pending) = 0;
  // The line is an entry line; its pending download line is set up.
  virtual void EntryMet(std::string_view entry_name) = 0;
  // The line is a download line and is not written: its count is now the
  // old count of `pending`, which is not pending when no entry owns it.
  virtual void DownloadLineTaken(std::string_view line, const PendingDownloadLine& pending) = 0;
  // The line is written as it was read.
  virtual void LineKept(std::string_view line) = 0;
};

// The pass over the lines of one listing into `out`, in the listing's own
// kind of text, the entry steps included; `pass.listing_path` names it.
// Tells `observer`, when there is one (the run has none), about every line.
// Throws Failure as the entry steps and the captures of old counts do.
void RewriteLines(TextSource& listing, TextSink& out, PassContext& pass,
                  PassObserver* observer = nullptr);

// The start of the pass of the listing at `listing_path`: named in `pass`,
// the listings counter raised.
void StartListingPass(const std::string& listing_path, PassContext& pass);

// What a pass read of a listing, once its text has ended.
struct ListingRead {
  int64_t consumed = 0;  // bytes the reads of the text took
  bool ended_at_ctrl_z = false;
  // Every byte the file's reads gave: their digest, or, where `reads` is
  // set, what works it out once it is needed (a listing that comes back as
  // it was needs none).
  ContentDigest read;
  const DigestOfReads* reads = nullptr;
};

// The rewrite of the listing at `listing_path` whose pass read `read` and
// wrote `working_copy`: the working copy is kept when it differs from the
// listing, dropped when not. Throws Failure.
ListingRewrite FinishRewrite(const std::string& listing_path, const ListingRead& read,
                             WorkingCopy& working_copy);

// Rewrites the listing at `listing_path`, in its own kind of text (a Unix
// listing gets LF line ends), into its working copy (WorkingCopyName) and
// says whether the rewrite differs and what was read. A rewrite that equals
// the listing byte for byte keeps no working copy. Throws Failure when the
// listing cannot be read or the working copy cannot be written; the
// listing itself is never changed.
ListingRewrite RewriteListing(const std::string& listing_path, PassContext& pass);

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_LISTING_PASS_H_
