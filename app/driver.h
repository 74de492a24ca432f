// The run driver: the program's main line, from the configuration to the end
// screen.
#ifndef DLCOUNT_APP_DRIVER_H_
#define DLCOUNT_APP_DRIVER_H_

#include <string>
#include <vector>

#include "app/configuration.h"
#include "display/screen_events.h"
#include "intake/log_scan.h"
#include "listing/entry_match.h"
#include "replace/command_console.h"
#include "replace/replace_service.h"

namespace dlcount {

// How many entries of the listing table the listing phase takes: entry 0 is
// always attempted; the phase ends at the first empty entry, and a full table
// after entry 2000.
size_t ListingsOfRun(const Configuration& config);

// The files a run on `config` changes, as configured, and the scratch files
// it makes in the current directory.
BoardFiles BoardFilesOf(const Configuration& config);

// How the listing phase works out its counts: the program's own way, or the
// plain algorithm that tests hold it against.
struct MatchingAlgorithm {
  EntryMatcherMaker make_matcher;
  // Every old count passes through the scratch number file, not only the first.
  bool every_count_through_scratch_file = false;
  // The text work of the next listing is done on a worker thread while the
  // main thread takes the current listing's file steps (listing_ahead.h).
  bool next_listing_ahead = false;
};

// The program's own: one index of the tally answers every entry, the
// scratch number file is proven once, and the next listing's pass is done
// ahead.
MatchingAlgorithm IndexedMatching();

// What a run did, for the lines it leaves on standard error and its summary.
struct RunReport {
  std::vector<std::string> notes;  // one line each, for standard error
  LogScanResult scan;
  float files_analysed = 0;
  int listings_replaced = 0;
  int listings_left_alone = 0;
  int listings_passed_ahead = 0;      // of those, whose pass the worker did
  int64_t entries_counted_into = 0;   // entries whose count the run raised
  int64_t names_matched_nowhere = 0;  // distinct counted names no entry holds
  // Set by the caller to have those names listed in `unmatched`, each once
  // with its downloads, in byte order.
  bool list_unmatched = false;
  std::vector<NameDownloads> unmatched;
};

// One whole run for the configuration file `configuration_file`, shown on
// `screen`, with the console watch told around every command. First takes the
// board's guard, plays back what an interrupted run left (with
// `discard_journal`, drops its journal unread instead) and refuses a
// configuration that would fail, destroy or mix files (preflight.h) and
// files that an interrupted run elsewhere still holds.
// Returns at the normal end. Throws Failure on any failure and
// StopRequested, BreakRequested or SignalStop when a stop mark is acted on;
// until the log is archived and deleted (on a night without a log, until
// the commit is recorded), everything the run changed is taken back first.
void RunDriver(const ConfigurationFile& configuration_file, ScreenEvents& screen,
               CommandWatch& console, const MatchingAlgorithm& algorithm, RunReport& report,
               bool discard_journal = false);

}  // namespace dlcount

#endif  // DLCOUNT_APP_DRIVER_H_
