#include "app/driver.h"

#include <exception>
#include <memory>

#include "app/configuration.h"
#include "app/preflight.h"
#include "bulletin/bulletin.h"
#include "display/command_console.h"
#include "intake/log_scan.h"
#include "intake/tally_file.h"
#include "listing/entry_match.h"
#include "listing/listing_pass.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/stop.h"

namespace dlcount {

std::string ArchiveCommand(const Configuration& config) {
  return "COPY " + config.archive_path + "+" + config.download_log_path + " " +
         config.archive_path + " > nul";
}

std::string LogDeleteCommand(const Configuration& config) {
  return "del " + config.download_log_path;
}

std::string TallyDeleteCommand() { return "DEL " + std::string(kTallyFileName); }

size_t ListingsOfRun(const Configuration& config) {
  size_t count = 1;
  while (count < config.listings.size() && !config.listings[count].empty()) ++count;
  return count;
}

MatchingAlgorithm IndexedMatching() {
  return MatchingAlgorithm{
      .make_matcher = [](std::string tally_name,
                         int64_t record_count) -> std::unique_ptr<EntryMatcher> {
        return std::make_unique<IndexedEntryMatcher>(std::move(tally_name), record_count);
      }};
}

namespace {

// A finishing command that fails stops the run: deleting the log after a
// failed archive would lose its records.
void RunFinishingCommand(const std::string& command, const char* doing, const std::string& path,
                         const char* kept, ScreenEvents& screen, CommandWatch& commands) {
  StepBoundary();
  CommandResult result;
  try {
    result = RunCommandOnConsole(command, screen, commands);
  } catch (const Failure& failure) {
    throw Failure(doing, path, failure.reason() + "; " + kept);
  }
  if (result.status != 0) throw Failure(doing, path, CommandFailure(command, result) + "; " + kept);
}

ListingCounters ListingPhase(const Configuration& config, const LogScanResult& scan,
                             const MatchingAlgorithm& algorithm, ScreenEvents& screen,
                             CommandWatch& commands) {
  ListingCounters counters;
  PendingDownloadLine pending;
  std::unique_ptr<EntryMatcher> matcher =
      algorithm.make_matcher(std::string(kTallyFileName), scan.tally_record_count);
  ScratchNumberFile scratch_file;
  scratch_file.always = algorithm.every_count_through_scratch_file;
  PassContext pass{.listing_path = "",
                   .header_line_count = config.header_line_count,
                   .downloads_counted = scan.downloads_counted,
                   .counters = counters,
                   .pending = pending,
                   .matcher = *matcher,
                   .scratch_file = scratch_file,
                   .screen = screen,
                   .commands = commands};
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index) {
    StepBoundary();
    RewriteListing(config.listings[index], pass);
  }
  return counters;
}

// Writes out the file systems of the listings the phase rewrote and of the
// bulletin.
void SyncRunFiles(const Configuration& config) {
  FileSystemSync sync;
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index) {
    sync.Add(config.listings[index], "listing");
  }
  if (!config.bulletin_path.empty()) sync.Add(config.bulletin_path, "bulletin");
}

// Should the run end early (a stop, a failure), what it has written is still
// put on the disk, as far as that can be done.
class SyncedOnEarlyEnd {
 public:
  explicit SyncedOnEarlyEnd(const Configuration& config)
      : config_(config), exceptions_(std::uncaught_exceptions()) {}
  ~SyncedOnEarlyEnd() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      SyncRunFiles(config_);
    } catch (...) {
      // The run is ending on another reason already.
    }
  }
  SyncedOnEarlyEnd(const SyncedOnEarlyEnd&) = delete;
  SyncedOnEarlyEnd& operator=(const SyncedOnEarlyEnd&) = delete;

 private:
  const Configuration& config_;
  int exceptions_;
};

}  // namespace

void RunDriver(const std::string& configuration_path, ScreenEvents& screen,
               CommandWatch& commands, const MatchingAlgorithm& algorithm) {
  screen.ScreenCleared();
  StepBoundary();
  const Configuration config = ReadConfiguration(configuration_path);
  CheckBeforeAnyChange(config, configuration_path);
  StepBoundary();
  screen.ScreenCleared();
  screen.Banner();
  StepBoundary();
  const LogScanResult scan = ScanDownloadLog(config.download_log_path, screen);
  SyncedOnEarlyEnd synced(config);
  const ListingCounters listed = ListingPhase(config, scan, algorithm, screen, commands);
  if (!config.bulletin_path.empty()) {
    StepBoundary();
    WriteBulletin(config.bulletin_path, listed.files_counter, scan.downloads_counted, screen);
  }
  // The listings are replaced without waiting for the disk; before the log
  // is archived and deleted, what they and the bulletin now hold is written
  // out, so that a power cut from here on cannot take the counts with it.
  SyncRunFiles(config);
  RunFinishingCommand(ArchiveCommand(config), "cannot archive download log",
                      config.download_log_path, "the log and the tally file are kept", screen,
                      commands);
  RunFinishingCommand(LogDeleteCommand(config), "cannot delete download log",
                      config.download_log_path,
                      "it is archived already; delete it before the next run", screen, commands);
  RunFinishingCommand(TallyDeleteCommand(), "cannot delete tally file",
                      std::string(kTallyFileName), "it is harmless to the next run", screen,
                      commands);
  StepBoundary();
  screen.EndScreen();
}

}  // namespace dlcount
