// The dry run: what a run would count, worked out without changing anything.
#ifndef DLCOUNT_APP_DRY_RUN_H_
#define DLCOUNT_APP_DRY_RUN_H_

#include <string>

#include "app/configuration.h"

namespace dlcount {

// Reads the configuration file `configuration_file`, makes the checks before
// any change, scans the log and works out every listing of the run as a run
// would, holding the tally and the old counts in memory. Returns the report,
// one line each (ending in a newline): per listing "listing NAME", then
// "  ENTRY OLD -> NEW" for each entry whose count would change; last
// "total: D downloads counted, E entries change in L of N listings" (each
// noun singular for 1), and behind it the names that matched no entry, as
// UnmatchedNamesText (summary.h) lists them.
// Writes, creates and deletes no file and takes no lock. Throws Failure as
// a run would fail before its first change, and when a run is working or an
// interrupted run is waiting to be taken back.
std::string DryRun(const ConfigurationFile& configuration_file);

}  // namespace dlcount

#endif  // DLCOUNT_APP_DRY_RUN_H_
