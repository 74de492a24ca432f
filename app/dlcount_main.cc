// dlcount: counts the board's downloads and brings its file listings, its
// bulletin and its log archive up to date in one unattended run.
#include <cstdio>
#include <new>
#include <string>

#include "app/configuration.h"
#include "app/driver.h"
#include "app/console.h"
#include "platform/failure.h"
#include "platform/fault.h"
#include "platform/stop.h"

int main(int argc, char** argv) {
  using namespace dlcount;
  if (argc < 2) {
    std::fprintf(stderr, "usage: dlcount CONFIGURATION-FILE\n");
    return 1;
  }
  // The old platform handed over the command tail as one text.
  std::string tail = argv[1];
  for (int i = 2; i < argc; ++i) tail += std::string(" ") + argv[i];
  ArmFaultFromEnvironment();
  StopAtBoundaryFromEnvironment();

  Console console;
  int status = 0;
  std::string message;
  RunReport report;
  try {
    RunDriver(ConfigurationPathFromTail(tail), console.screen(), console, IndexedMatching(),
              report);
  } catch (const Failure& failure) {
    message = failure.what();
    status = 1;
  } catch (const StopRequested&) {
  } catch (const BreakRequested&) {
    // Unwinding has closed every file by now.
    console.ShowBreakAndWait();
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
  return status;
}
