// dlcount: counts the board's downloads and brings its file listings, its
// bulletin and its log archive up to date in one unattended run.
#include <cstdio>
#include <new>
#include <string>

#include "app/configuration.h"
#include "app/console.h"
#include "app/driver.h"
#include "app/dry_run.h"
#include "app/options.h"
#include "app/summary.h"
#include "platform/base/arguments.h"
#include "platform/base/clock.h"
#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "platform/base/os_calls.h"
#include "platform/base/stop.h"

namespace {

// The dry run draws no screen: no console is made, and nothing is to be
// given back.
int DryRunMain(const std::string& configuration_path) {
  using namespace dlcount;
  try {
    std::fputs(DryRun(configuration_path).c_str(), stdout);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "dlcount: %s\n", failure.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "dlcount: out of memory\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dlcount;
  const int64_t started_ms = MonotonicMs();
  ProgramArguments arguments(argc, argv);
  const Options options = ParseOptions(arguments.argc(), arguments.argv());
  if (!options.error.empty()) {
    std::fprintf(stderr, "dlcount: %s\n", options.error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("dlcount %s\n", DLCOUNT_VERSION);
    return 0;
  }
  if (!options.operand_given) {
    std::fprintf(stderr, "usage: dlcount CONFIGURATION-FILE\n");
    return 1;
  }
  TraceFileCallsFromEnvironment();
  ArmFaultFromEnvironment();
  StopAtBoundaryFromEnvironment();
  if (options.dry_run) return DryRunMain(ConfigurationPathFromTail(options.tail));

  Console console;
  int status = 0;
  bool finished = false;
  std::string message;
  RunReport report;
  try {
    RunDriver(ConfigurationPathFromTail(options.tail), console.screen(), console, IndexedMatching(),
              report);
    finished = true;
  } catch (const Failure& failure) {
    message = failure.what();
    status = 1;
  } catch (const StopRequested&) {
  } catch (const BreakRequested&) {
    // Unwinding has closed every file by now.
    if (const int signal_number = console.ShowBreakAndWait(); signal_number != 0) {
      message = "stopped by signal " + std::to_string(signal_number);
      status = 128 + signal_number;
    }
  } catch (const SignalStop& stop) {
    message = "stopped by signal " + std::to_string(stop.signal_number);
    status = 128 + stop.signal_number;
  } catch (const std::bad_alloc&) {
    message = "out of memory";
    status = 1;
  }
  // The console is given back before the one line goes to standard error.
  console.Finish();
  for (const std::string& note : report.notes) std::fprintf(stderr, "dlcount: %s\n", note.c_str());
  if (!message.empty()) std::fprintf(stderr, "dlcount: %s\n", message.c_str());
  if (finished && options.summary) {
    std::printf("%s\n", SummaryLine(report, MonotonicMs() - started_ms).c_str());
  }
  return status;
}
