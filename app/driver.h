// The run driver: the program's main line, from the configuration to the end
// screen.
#ifndef DLCOUNT_APP_DRIVER_H_
#define DLCOUNT_APP_DRIVER_H_

#include <string>
#include <string_view>

#include "app/run_state.h"
#include "display/screen_events.h"

namespace dlcount {

// The three finishing commands, joined exactly so.
std::string ArchiveCommand(const Configuration& config);
std::string LogDeleteCommand(const Configuration& config);
std::string TallyDeleteCommand();

struct RunOptions {
  // Match every entry by reading the whole tally file and showing every
  // record, and pass every old count through the scratch number file, as
  // the plain algorithm does. Slow; the yardstick for tests.
  bool literal = false;
};

// One whole run for the configuration at `configuration_path`. Returns at
// the normal end. Throws Failure on any failure and StopRequested,
// BreakRequested or SignalStop when a stop mark is acted on; nothing is
// undone.
void RunDriver(const std::string& configuration_path, ScreenEvents& screen,
               RunOptions options = {});

}  // namespace dlcount

#endif  // DLCOUNT_APP_DRIVER_H_
