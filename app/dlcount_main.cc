// dlcount: counts the board's downloads and brings its file listings, its
// bulletin and its log archive up to date in one unattended run.
#include <cstdio>
#include <new>
#include <string>

#include "app/configuration.h"
#include "app/console.h"
#include "app/driver.h"
#include "app/dry_run.h"
#include "app/error_line.h"
#include "app/failure_line.h"
#include "app/options.h"
#include "app/summary.h"
#include "platform/base/arguments.h"
#include "platform/base/clock.h"
#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "platform/base/os_calls.h"
#include "platform/base/stop.h"
#include "platform/console/signals.h"

namespace {

// The dry run draws no screen: no console is made, and nothing is to be
// given back.
int DryRunMain(const dlcount::ConfigurationFile& configuration_file) {
  using namespace dlcount;
  try {
    std::fputs(DryRun(configuration_file).c_str(), stdout);
  } catch (const Failure& failure) {
    PrintErrorLine(FailureLine(failure));
    return 1;
  } catch (const std::bad_alloc&) {
    PrintErrorLine("out of memory");
    return 1;
  }
  return 0;
}

// What a successful run prints on standard output: the summary, as a line
// or as JSON, and with --verbose the names that matched no entry.
void PrintAfterTheRun(const dlcount::Options& options, const dlcount::RunReport& report,
                      int64_t elapsed_ms) {
  using namespace dlcount;
  if (options.summary == SummaryForm::kJson) {
    // One object for monitoring: the names, when asked for, are in it.
    std::printf("%s\n", SummaryJson(report, elapsed_ms).c_str());
    return;
  }
  if (options.summary == SummaryForm::kLine) {
    std::printf("%s\n", SummaryLine(report, elapsed_ms).c_str());
  }
  std::fputs(UnmatchedNamesText(report.unmatched).c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dlcount;
  const int64_t started_ms = MonotonicMs();
  // A scheduler that closed the output's pipe still gets status 0 for work
  // that is done.
  IgnoreBrokenPipes();
  ProgramArguments arguments(argc, argv);
  const Options options = ParseOptions(arguments.argc(), arguments.argv());
  if (!options.error.empty()) {
    PrintErrorLine(options.error);
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("dlcount %s\n", DLCOUNT_VERSION);
    return 0;
  }
  if (!options.operand_given) {
    std::fprintf(stderr, "%s\n", UsageLine());
    return 2;
  }
  TraceFileCallsFromEnvironment();
  ArmFaultFromEnvironment();
  const ConfigurationFile configuration_file = ConfigurationFileFromTail(options.tail);
  // The dry run stands outside the run's step boundaries: it passes through
  // the same steps, but nothing marks a stop for it (no console watches
  // keys or signals), and the test hooks that number the run's boundaries
  // are armed for the run alone.
  if (options.dry_run) return DryRunMain(configuration_file);
  StopAtBoundaryFromEnvironment();

  Console console;
  int status = 0;
  bool finished = false;
  std::string message;
  RunReport report;
  report.list_unmatched = options.verbose;
  try {
    RunDriver(configuration_file, console.screen(), console, IndexedMatching(), report,
              options.discard_journal);
    finished = true;
  } catch (const Failure& failure) {
    message = FailureLine(failure);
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
  for (const std::string& note : report.notes) PrintErrorLine(note);
  if (!message.empty()) PrintErrorLine(message);
  if (finished) PrintAfterTheRun(options, report, MonotonicMs() - started_ms);
  return status;
}
