// The pass of the next listing done ahead, on the worker thread, while the
// main thread takes the current listing's file steps. The main thread
// reads the listing into memory first; the worker passes over those bytes
// and writes down every screen event and step boundary of the pass, its
// counters and its working copy's bytes; the main thread then raises and
// passes them, in order, where it would have made the pass itself. So the
// screen, the boundaries and the stops stay where they were, and every
// file operation stays on the main thread.
#ifndef DLCOUNT_LISTING_LISTING_AHEAD_H_
#define DLCOUNT_LISTING_LISTING_AHEAD_H_

#include <exception>
#include <string>
#include <vector>

#include "display/recorded_events.h"
#include "listing/listing_pass.h"
#include "platform/base/sha256.h"

namespace dlcount {

// A listing as the pass's reads would have read it, and the pass over it.
struct ListingAhead {
  std::string listing_path;
  // What the reads gave, one block per read, and the failure of the open
  // or of the read after them, if one failed; a failure of the close.
  std::vector<std::string> blocks;
  std::exception_ptr read_failure;
  bool failed_at_open = false;
  std::exception_ptr close_failure;

  // The pass, by PassListingAhead: its events and boundaries (and where it
  // failed), the counters (as they stood before it, then as it left them),
  // the working copy's bytes.
  RecordedEvents events;
  ListingCounters counters;
  std::string written;
  Sha256 written_digest;
  ListingRead read;

  // Empties it for another listing, keeping what memory it can.
  void Clear();
};

// On the main thread: reads the listing at `listing_path` into `ahead` as
// the pass would read it, in blocks of 64 KiB to its physical end or to its
// first block with a Ctrl-Z; failures are kept for the pass to meet.
// Returns false when its pass cannot be done in memory: when its rewrite
// might grow past what a working copy holds in memory, or a Ctrl-Z stands
// behind its first block (the pass's reads might have ended elsewhere).
bool ReadListingAhead(const std::string& listing_path, ListingAhead* ahead);

// What the pass ahead works with besides the listing: `matcher` is used by
// the worker alone meanwhile and MatchesInMemory(); the scratch number file
// is proven, so no old count goes through a file.
struct PassAheadWith {
  float header_line_count;
  float downloads_counted;
  EntryMatcher& matcher;
};

// On the worker: the pass over the bytes `ahead` holds, from the counters
// `ahead->counters` (those the pass before left) on, into its own events
// and working copy's bytes. Never throws: a failure is
// written down where it came.
void PassListingAhead(ListingAhead* ahead, const PassAheadWith& with);

// On the main thread, where it would have rewritten the listing: raises the
// pass's events and passes its boundaries (StepBoundary(), which may
// stop), rethrows its failure where it came, sets the counters of `pass` as
// the pass left them and keeps or drops the working copy as
// RewriteListing() does.
ListingRewrite TakeListingAhead(ListingAhead& ahead, PassContext& pass);

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_LISTING_AHEAD_H_
