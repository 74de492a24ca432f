// The dry run: what a run would change, worked out without changing anything.
#ifndef DLCOUNT_APP_DRY_RUN_H_
#define DLCOUNT_APP_DRY_RUN_H_

#include <string>

#include "app/configuration.h"

namespace dlcount {

// Reads the configuration file `configuration_file`, makes the checks before
// any change, scans the log and runs the listing pass of every listing of
// the run into memory, the tally and the old counts held there too. Returns
// the report, one line each (ending in a newline): per listing "listing
// NAME: left alone" when a run would leave it as it is, otherwise "listing
// NAME" and one line under it for every change a run would make, in the
// order of the listing's lines:
//   "  ENTRY OLD -> NEW"                  the count of its download line
//   "  ENTRY: download line added (NEW)"  an entry without one gets one
//   "  line L: download line rewritten"   the same count in another form
//   "  line L: download line moved below line M"
//   "  line L: download line dropped (C; no entry owns it)", or
//            "(C; a later one counts for ENTRY)"
//   "  line L: NUL bytes dropped", "  line L: line end added",
//   "  line L: line end made CR LF",
//   "  line L: Ctrl-Z and the bytes behind it dropped"
// (L and M count the listing's lines as the pass reads them, from 1; an
// entry without a name is "(no name, line L)", and bytes below 32 of a name
// are shown as ^@ to ^_); then "total: D downloads counted, E entries
// change in L of N listings" (each noun singular for 1), L the listings a
// run would replace, and behind it the names that matched no entry, as
// UnmatchedNamesText (summary.h) lists them. Writes, creates and deletes no
// file and takes no lock. Throws Failure as a run would fail before its
// first change or in its listing phase, and when a run is working or an
// interrupted run is waiting to be taken back.
std::string DryRun(const ConfigurationFile& configuration_file);

}  // namespace dlcount

#endif  // DLCOUNT_APP_DRY_RUN_H_
