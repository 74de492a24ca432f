// The listing rewrite pass: brings one file listing up to date through a
// working copy that is then copied over the listing.
// The lines of a listing, byte for byte: doc/formats.md, "Listing lines".
#ifndef DLCOUNT_LISTING_LISTING_PASS_H_
#define DLCOUNT_LISTING_LISTING_PASS_H_

#include <string>
#include <string_view>

#include "app/run_state.h"
#include "display/screen_events.h"
#include "listing/download_line.h"
#include "listing/entry_match.h"
#include "textio/text_sink.h"

namespace dlcount {

inline constexpr std::string_view kWorkingCopySuffix = ".d$$";
inline constexpr int kEntryNameWidth = 13;
inline constexpr std::string_view kCopyingMessage = "COPING DIRECTORY";
inline constexpr std::string_view kChangingMessage = "CHANGING DIRECTORY";

// What an entry line, and the pass around it, work with. The matcher and the
// scratch number file live for the whole listing phase.
struct PassContext {
  std::string listing_path;
  RunCounters& counters;
  PendingDownloadLine& pending;
  EntryMatcher& matcher;
  ScratchNumberFile& scratch_file;
  ScreenEvents& screen;
};

// The entry name of a line: its first 13 characters, blanks removed at both ends.
std::string_view EntryName(std::string_view line);

// True when the line is an entry line (it is not a header line).
bool IsEntryLine(std::string_view line);

// The entry step for one entry line: writes the pending download line of the
// entry before, matches the entry against the tally, sets up its pending
// download line and raises the files counter.
void EntryStep(std::string_view entry_name, TextSink& working_copy, PassContext& pass);

// The copy and delete commands of the replace step.
std::string CopyCommand(std::string_view listing_path);
std::string DeleteCommand(std::string_view listing_path);

// Rewrites the listing at `listing_path`, the replace step included. Throws
// Failure when the listing cannot be read, the working copy cannot be
// written, or the copy command fails; the listing itself is then unchanged
// and a finished working copy stays beside it.
void RewriteListing(const std::string& listing_path, float header_line_count,
                    PassContext& pass);

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_LISTING_PASS_H_
