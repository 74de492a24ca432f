#include "app/driver.h"

#include <algorithm>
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
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/stop.h"
#include "platform/undo_journal.h"
#include "textio/text_ops.h"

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

// The old listing's second name while the run can still be taken back.
constexpr std::string_view kOldListingSuffix = ".o$$";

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

// The first `skip` records of the tally left out, so that a listing into
// which an undone run had counted them already gets only the rest.
constexpr std::string_view kTallyTailName = "NAMESX.DAT";

int64_t MakeTallyTail(int64_t record_count, int64_t skip) {
  const int64_t rest = std::max<int64_t>(0, record_count - skip);
  std::string records(static_cast<size_t>(record_count) * kTallyRecordLength, '\0');
  TallyFile tally = TallyFile::Open(kTallyFileName);
  tally.ReadRecords(records.data(), record_count);
  tally.Close();
  TallyFile tail = TallyFile::Open(kTallyTailName);
  for (int64_t k = skip; k < record_count; ++k) {
    tail.WriteNext(std::string_view(records).substr(k * kTallyRecordLength, kTallyRecordLength));
  }
  tail.Close();
  return rest;
}

// Tally records already counted into the listing at `path` by an undone run.
int64_t AlreadyCountedInto(const UndoJournal& journal, const std::string& path,
                           const FileState& log) {
  const std::string host = HostPathOf(path);
  int64_t records = 0;
  for (const AlreadyCounted& entry : journal.already_counted()) {
    if (entry.host_path == host && entry.log.SameFile(log)) {
      records = std::max(records, entry.records);
    }
  }
  return records;
}

ListingCounters ListingPhase(const Configuration& config, const LogScanResult& scan,
                             const MatchingAlgorithm& algorithm, ScreenEvents& screen,
                             CommandWatch& commands, UndoJournal& journal, RunReport& report) {
  ListingCounters counters;
  PendingDownloadLine pending;
  std::unique_ptr<EntryMatcher> matcher =
      algorithm.make_matcher(std::string(kTallyFileName), scan.tally_record_count);
  ScratchNumberFile scratch_file;
  scratch_file.always = algorithm.every_count_through_scratch_file;
  auto pass_with = [&](EntryMatcher& entry_matcher) {
    return PassContext{.listing_path = "",
                       .header_line_count = config.header_line_count,
                       .downloads_counted = scan.downloads_counted,
                       .counters = counters,
                       .pending = pending,
                       .matcher = entry_matcher,
                       .scratch_file = scratch_file,
                       .screen = screen,
                       .commands = commands,
                       .journal = &journal,
                       .append_watches = {}};
  };
  PassContext pass = pass_with(*matcher);
  const FileState log = StateOf(HostPathOf(config.download_log_path));
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index) {
    StepBoundary();
    const std::string& path = config.listings[index];
    const int64_t skip =
        journal.already_counted().empty() ? 0 : AlreadyCountedInto(journal, path, log);
    bool replaced;
    if (skip > 0) {
      std::unique_ptr<EntryMatcher> rest = algorithm.make_matcher(
          std::string(kTallyTailName), MakeTallyTail(scan.tally_record_count, skip));
      PassContext tail_pass = pass_with(*rest);
      replaced = RewriteListing(path, tail_pass);
      for (AppendWatch& watch : tail_pass.append_watches) {
        pass.append_watches.push_back(std::move(watch));
      }
    } else {
      replaced = RewriteListing(path, pass);
    }
    (replaced ? report.listings_replaced : report.listings_left_alone) += 1;
  }
  TakeInLateAppends(pass);
  report.names_matched_nowhere = matcher->NamesMatchedNowhere();
  if (report.list_unmatched) report.unmatched = matcher->NamesMatchedNowhereListed();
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

// The run's plan, written before its first change: what it replaces, appends
// to and makes, so that all of it can be taken back.
void PlanRun(const Configuration& config, UndoJournal& journal) {
  journal.WillMake(kTallyFileName);
  journal.WillMake(kTallyTailName);
  journal.WillMake(kScratchNumberFile);
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index) {
    const std::string& listing = config.listings[index];
    journal.WillReplace(listing, listing + std::string(kOldListingSuffix));
    journal.WillMake(listing + std::string(kWorkingCopySuffix));
  }
  if (!config.bulletin_path.empty()) {
    journal.WillReplace(config.bulletin_path, OldBulletinName(config.bulletin_path));
    journal.WillMake(NewBulletinName(config.bulletin_path));
  }
  journal.WillAppend(config.archive_path);
}

// The names an undo reports, as the configuration spells them.
std::string ConfiguredName(const Configuration& config, const std::string& host_path) {
  for (const std::string& listing : config.listings) {
    if (!listing.empty() && HostPathOf(listing) == host_path) return listing;
  }
  if (!config.bulletin_path.empty() && HostPathOf(config.bulletin_path) == host_path) {
    return config.bulletin_path;
  }
  return host_path;
}

std::string ChangedSinceNote(const Configuration& config, const PlaybackReport& undone) {
  std::string note;
  for (const std::string& host_path : undone.changed_since) {
    note += "; " + ConfiguredName(config, host_path) + " changed since, left as it is";
  }
  return note;
}

}  // namespace

void RunDriver(const ConfigurationFile& configuration_file, ScreenEvents& screen,
               CommandWatch& commands, const MatchingAlgorithm& algorithm, RunReport& report) {
  screen.ScreenCleared();
  StepBoundary();
  // One run at a time: the guard comes before anything is read or undone.
  UndoJournal journal = UndoJournal::Open();
  Configuration config;
  try {
    config = ReadConfiguration(configuration_file);
    const PlaybackReport earlier = journal.PlayBack();
    if (earlier.found && !earlier.rolled_forward) {
      report.notes.push_back(
          "undid an interrupted run: " + Counted(earlier.restored, "file", "files") + " restored" +
          ChangedSinceNote(config, earlier));
    }
    CheckBeforeAnyChange(config, configuration_file);
    StepBoundary();
    screen.ScreenCleared();
    screen.Banner();
    StepBoundary();
    PlanRun(config, journal);
    const LogScanResult scan = ScanDownloadLog(config.download_log_path, screen);
    report.scan = scan;
    journal.CommittedWhenGone(config.download_log_path, scan.tally_record_count);
    // From here on a killed run can be taken back by the next one.
    journal.Sync();
    const ListingCounters listed =
        ListingPhase(config, scan, algorithm, screen, commands, journal, report);
    report.files_analysed = listed.files_counter;
    report.entries_counted_into = listed.entries_counted_into;
    if (!config.bulletin_path.empty()) {
      StepBoundary();
      WriteBulletin(config.bulletin_path, listed.files_counter, scan.downloads_counted, screen,
                    &journal);
    }
    // The listings are replaced without waiting for the disk; before the log
    // is archived and deleted, what they and the bulletin now hold is written
    // out, so that a power cut from here on cannot take the counts with it.
    SyncRunFiles(config);
    RunFinishingCommand(ArchiveCommand(config), "cannot archive download log",
                        config.download_log_path, "the log is kept", screen, commands);
    RunFinishingCommand(LogDeleteCommand(config), "cannot delete download log",
                        config.download_log_path, "the log is kept", screen, commands);
  } catch (...) {
    const bool planned = journal.HasPlan();
    if (planned) screen.RunUndoing();
    const PlaybackReport undone = journal.Undo();
    if (planned) screen.RunTakenBack();
    const std::string note = ChangedSinceNote(config, undone);
    if (!note.empty()) report.notes.push_back("undid this run" + note);
    journal.Finish();
    throw;
  }
  // The commit point: the log is archived and gone. Nothing is taken back
  // from here on, and a stop waits for the end of the last command.
  DeferStops(true);
  journal.Commit();
  try {
    RunFinishingCommand(TallyDeleteCommand(), "cannot delete tally file",
                        std::string(kTallyFileName), "it is harmless to the next run", screen,
                        commands);
  } catch (...) {
    DeferStops(false);
    journal.Finish();
    throw;
  }
  DeferStops(false);
  journal.Finish();
  StepBoundary();
  screen.EndScreen();
}

}  // namespace dlcount
