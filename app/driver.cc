#include "app/driver.h"

#include <array>
#include <memory>
#include <optional>

#include "app/configuration.h"
#include "app/preflight.h"
#include "bulletin/bulletin.h"
#include "intake/log_scan.h"
#include "intake/tally_file.h"
#include "listing/entry_match.h"
#include "listing/listing_ahead.h"
#include "listing/listing_pass.h"
#include "platform/base/stop.h"
#include "platform/base/worker_thread.h"
#include "platform/files/file_names.h"
#include "platform/journal/undo_journal.h"
#include "replace/command_console.h"
#include "replace/replace_service.h"
#include "textio/text_ops.h"

namespace dlcount {

size_t ListingsOfRun(const Configuration& config) {
  size_t count = 1;
  while (count < config.listings.size() && !config.listings[count].empty()) ++count;
  return count;
}

// The files the run changes, as configured, and the scratch files it makes.
BoardFiles BoardFilesOf(const Configuration& config) {
  BoardFiles files{.download_log = config.download_log_path,
                   .bulletin = config.bulletin_path,
                   .archive = config.archive_path,
                   .listings = {},
                   .scratch_files = {std::string(kTallyFileName), std::string(kScratchNumberFile)}};
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index)
    files.listings.push_back(config.listings[index]);
  return files;
}

MatchingAlgorithm IndexedMatching() {
  return MatchingAlgorithm{
      .make_matcher = [](std::string tally_name,
                         int64_t record_count) -> std::unique_ptr<EntryMatcher> {
        return std::make_unique<IndexedEntryMatcher>(std::move(tally_name), record_count);
      },
      .next_listing_ahead = true};
}

namespace {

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

// What an interrupted run left is played back before anything else.
void PlayBackInterruptedRun(UndoJournal& journal, const Configuration& config, RunReport& report) {
  std::vector<std::string> scratch_here = BoardFilesOf(config).scratch_files;
  scratch_here.emplace_back(kTallyTailName);
  const PlaybackReport earlier = journal.PlayBack(scratch_here);
  if (earlier.found && !earlier.rolled_forward) {
    report.notes.push_back(
        "undid an interrupted run: " + Counted(earlier.restored, "file", "files") + " restored" +
        ChangedSinceNote(config, earlier));
  }
}

void ShowBanner(ScreenEvents& screen) {
  StepBoundary();
  screen.ScreenCleared();
  screen.Banner();
  StepBoundary();
}

// The log is scanned under its private name, where nothing the board
// writes from now on reaches it.
LogScanResult ScanLog(const Configuration& config, ScreenEvents& screen, ReplaceService& board) {
  const LogScanResult scan =
      ScanDownloadLog(config.download_log_path, screen, board.TakeLogForScan());
  board.LogScanned(scan);
  return scan;
}

// The matcher of a listing that an undone run had counted records into
// already: its counts are the tail tally's, and the run's own matcher still
// learns which names its entries hold, so that a name only they hold is not
// taken for one that no entry holds.
class TailMatcher : public EntryMatcher {
 public:
  TailMatcher(EntryMatcher& tail, EntryMatcher& whole) : tail_(tail), whole_(whole) {}
  float MatchEntry(std::string_view entry_name, float m, ScreenEvents& screen) override {
    ScreenEvents unseen;
    whole_.MatchEntry(entry_name, m, unseen);
    return tail_.MatchEntry(entry_name, m, screen);
  }

 private:
  EntryMatcher& tail_;
  EntryMatcher& whole_;
};

void ListingPhase(const Configuration& config, const LogScanResult& scan,
                  const MatchingAlgorithm& algorithm, ScreenEvents& screen, ReplaceService& board,
                  RunReport& report) {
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
                       .screen = screen};
  };
  PassContext pass = pass_with(*matcher);
  // The passes of the listings after this one are done on the worker while
  // this one is taken and its file steps run: once the scratch file is
  // proven and the tally is in memory, and only where every listing matches
  // the run's own tally (all of which then holds to the end). Two passes in
  // turn: this listing's and the next one's. Only behind a listing that is
  // replaced: one left alone has no file steps to hide a pass behind, and on
  // a quiet night, where most are, handing each pass over would cost more
  // than it hides.
  std::array<ListingAhead, 2> passes_ahead;
  bool passing_ahead = false;  // this listing's pass was given to the worker
  bool last_replaced = false;  // the listing before this one differed
  // The counters from one pass to the next on the worker: set by the main
  // thread before the first pass of a run of them, by the worker after.
  ListingCounters chained;
  std::optional<WorkerThread> worker;  // last: it ends before what its jobs use
  const size_t listings = ListingsOfRun(config);
  // Reads listing `next` and gives its pass to the worker.
  auto pass_ahead = [&](size_t next) {
    if (next >= listings) return false;
    ListingAhead& ahead = passes_ahead[next % 2];
    ahead.Clear();
    if (!ReadListingAhead(config.listings[next], &ahead)) return false;
    if (!worker) worker.emplace();
    worker->Start(
        [&ahead, &chained,
         with = PassAheadWith{config.header_line_count, scan.downloads_counted, *matcher}] {
          ahead.counters = chained;
          PassListingAhead(&ahead, with);
          chained = ahead.counters;
        });
    return true;
  };
  for (size_t index = 0; index < listings; ++index) {
    StepBoundary();
    const std::string& path = config.listings[index];
    const TallyToMatch tally = board.TallyFor(path, scan.tally_record_count);
    ListingRewrite rewrite;
    if (tally.name != kTallyFileName) {
      std::unique_ptr<EntryMatcher> rest = algorithm.make_matcher(tally.name, tally.records);
      TailMatcher tail(*rest, *matcher);
      PassContext tail_pass = pass_with(tail);
      rewrite = RewriteListing(path, tail_pass);
    } else if (passing_ahead) {
      // The next listing is read before this one is taken, and its pass
      // follows this one's on the worker without a pause.
      const bool next_ahead = last_replaced && pass_ahead(index + 1);
      worker->Wait();
      rewrite = TakeListingAhead(passes_ahead[index % 2], pass);
      report.listings_passed_ahead += 1;
      passing_ahead = next_ahead;
    } else {
      rewrite = RewriteListing(path, pass);
      // The worker has no job now.
      chained = counters;
      passing_ahead = algorithm.next_listing_ahead && !scratch_file.always && scratch_file.proven &&
                      rewrite.differs && !board.MayMatchTailTallies() &&
                      matcher->MatchesInMemory() && pass_ahead(index + 1);
    }
    last_replaced = rewrite.differs;
    (board.ReplaceListing(rewrite) ? report.listings_replaced : report.listings_left_alone) += 1;
  }
  board.TakeInLateAppends();
  report.names_matched_nowhere = matcher->NamesMatchedNowhere();
  if (report.list_unmatched) report.unmatched = matcher->NamesMatchedNowhereListed();
  report.files_analysed = counters.files_counter;
  report.entries_counted_into = counters.entries_counted_into;
}

void WriteBulletinIfAny(const Configuration& config, const RunReport& report, ScreenEvents& screen,
                        ReplaceService& board) {
  if (config.bulletin_path.empty()) return;
  StepBoundary();
  WriteBulletin(config.bulletin_path, report.files_analysed, report.scan.downloads_counted, screen,
                board);
}

// A run that ends before its commit point takes back what it changed.
void TakeBack(ReplaceService& board, const Configuration& config, RunReport& report) {
  const PlaybackReport undone = board.TakeBack();
  const std::string note = ChangedSinceNote(config, undone);
  if (!note.empty()) report.notes.push_back("undid this run" + note);
  board.Finish();
}

// From the commit point on a stop waits for the end of the last command.
class DeferredStops {
 public:
  DeferredStops() { DeferStops(true); }
  ~DeferredStops() { DeferStops(false); }
  DeferredStops(const DeferredStops&) = delete;
  DeferredStops& operator=(const DeferredStops&) = delete;
};

}  // namespace

void RunDriver(const ConfigurationFile& configuration_file, ScreenEvents& screen,
               CommandWatch& console, const MatchingAlgorithm& algorithm, RunReport& report,
               bool discard_journal) {
  screen.ScreenCleared();
  StepBoundary();
  // One run at a time: the guard comes before anything is read or undone.
  UndoJournal journal = UndoJournal::Open();
  if (discard_journal) journal.Discard();
  ReplaceService board(&journal, screen, console);
  Configuration config;
  try {
    config = ReadConfiguration(configuration_file);
  } catch (...) {
    // Nothing played back or planned yet: an interrupted run's journal
    // waits for a run that gets as far as its playback.
    journal.LeaveAsFound();
    throw;
  }
  // One run per file too, whatever directory another run works from; and
  // no directory anyone could plant files in. Both come before the
  // playback, which changes files too: a refusal leaves all as it was.
  BoardFileGuards guards;
  try {
    CheckBeforePlayback(config, &guards);
  } catch (...) {
    journal.LeaveAsFound();
    throw;
  }
  try {
    PlayBackInterruptedRun(journal, config, report);
    CheckBeforeAnyChange(config, configuration_file);
    ReplaceService::CheckNoMarksOfRunsElsewhere(BoardFilesOf(config));
    ShowBanner(screen);
    board.PlanRun(BoardFilesOf(config));
    report.scan = ScanLog(config, screen, board);
    ListingPhase(config, report.scan, algorithm, screen, board, report);
    WriteBulletinIfAny(config, report, screen, board);
    // The listings are replaced without waiting for the disk; before the log
    // is archived and deleted, what they and the bulletin now hold is written
    // out, so that a power cut from here on cannot take the counts with it.
    board.SyncChangedFiles();
    board.ArchiveLog();
    board.DeleteLog();
  } catch (...) {
    TakeBack(board, config, report);
    throw;
  }
  // The commit point: the log is archived and gone. Nothing is taken back
  // from here on.
  try {
    DeferredStops deferred;
    board.Commit();
    board.DeleteTally();
  } catch (...) {
    board.Finish();
    throw;
  }
  board.Finish();
  StepBoundary();
  screen.EndScreen();
}

}  // namespace dlcount
