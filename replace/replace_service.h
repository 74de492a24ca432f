// The replace service: every change a run makes to the board's files, each
// kept for an undo before it is made and recorded after it, with its events
// on the status screen and its commands on the console. The listing pass
// and the bulletin only write new files; this service puts them in place:
// the replace step of each listing (its copy and delete commands), entries
// the board appended to an old listing meanwhile, the bulletin's rename and
// the finishing commands up to the commit point. It also says which tally
// records a listing still lacks after an undone run had counted some into
// it. The undo journal (platform/journal/undo_journal.h) is its record.
#ifndef DLCOUNT_REPLACE_REPLACE_SERVICE_H_
#define DLCOUNT_REPLACE_REPLACE_SERVICE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_events.h"
#include "intake/log_scan.h"
#include "platform/journal/undo_journal.h"
#include "replace/command_console.h"
#include "replace/listing_rewrite.h"

namespace dlcount {

// The commands of a listing's replace step and the finishing commands,
// joined exactly so.
std::string CopyCommand(std::string_view listing_path);
std::string DeleteCommand(std::string_view listing_path);
std::string ArchiveCommand(std::string_view archive_path, std::string_view log_path);
std::string LogDeleteCommand(std::string_view log_path);
std::string TallyDeleteCommand();

// The log's private name while the run works: its own name with the last
// characters of its extension (of its name, when it has none) made `$`, so
// that it is a valid short name no longer than the log's (DL.LOG gives
// DL.L$$); `#` where that would be the log's own name. In the same form as
// the log's path, in the same directory.
std::string PrivateLogName(std::string_view log_path);

// The old listing's second name while the run can still be taken back.
std::string OldListingName(std::string_view listing_path);

// The tally of an undone run's downloads that a listing still lacks.
inline constexpr std::string_view kTallyTailName = "NAMESX.DAT";

// The new bulletin is written beside the old one under this name (the
// bulletin's own with the extension .b$$) and then renamed over it; the
// old one is kept under its second name (extension .c$$) until the commit.
std::string NewBulletinName(std::string_view bulletin_path);
std::string OldBulletinName(std::string_view bulletin_path);

// The board's files a run changes, as configured.
struct BoardFiles {
  std::string download_log;
  std::string bulletin;  // empty: none
  std::string archive;
  std::vector<std::string> listings;  // those of the run, in order
  // Made in the current directory and removed by the end (the tally, the
  // scratch number file); the service adds the tally tail itself.
  std::vector<std::string> scratch_files;
};

// The tally a listing's pass matches against.
struct TallyToMatch {
  std::string name;
  int64_t records = 0;
};

class ReplaceService {
 public:
  // Changes the board's files, each kept in `journal` for an undo (none:
  // nothing is kept, for tests and tools), with the events on `screen` and
  // every command run between the console watch's two calls.
  ReplaceService(UndoJournal* journal, ScreenEvents& screen, CommandWatch& console);

  // Writes the run's plan for `files` before its first change: what it
  // replaces, appends to and makes, so that all of it can be taken back.
  void PlanRun(BoardFiles files);

  // Refuses, before any change, a file of `files` beside which a second
  // name or the log's private name stands that no journal here accounts
  // for: an interrupted run elsewhere (another current directory) still
  // holds it. Throws Failure("", "FILES\DIR1", "an interrupted run
  // elsewhere still holds its old file DIR1.o$$").
  static void CheckNoMarksOfRunsElsewhere(const BoardFiles& files);

  // Moves the log to its private name and says how the scan reads it: the
  // private file (none: there is no log tonight), and the stretches of it
  // that earlier undone runs counted into files already. Throws Failure.
  LogScanOptions TakeLogForScan();

  // After the log scan: what it read and counted is recorded. The run is
  // committed once the private file is gone. Throws Failure.
  void LogScanned(const LogScanResult& scan);

  // The tally the pass of `listing_path` matches: the run's own, or, where
  // an undone run had counted records of this log into the listing already
  // and could not take them back (the scan found their stretch of the log),
  // a tail tally of the rest (made as kTallyTailName). Throws Failure.
  TallyToMatch TallyFor(const std::string& listing_path, int64_t tally_records);
  // False when TallyFor gives the run's own tally for every listing, at
  // once and without a file.
  bool MayMatchTailTallies() const { return !counted_before_.empty(); }

  // The replace step of a listing after its pass: the copying and changing
  // events, and, when the rewrite differs, the old listing kept, the copy
  // command, entries appended meanwhile carried over, the record of what is
  // there now and the delete command of the working copy. Returns whether
  // the listing was replaced. Throws Failure when the old file cannot be
  // kept or the copy command fails; the listing is then unchanged and the
  // finished working copy stays beside it.
  bool ReplaceListing(const ListingRewrite& rewrite);

  // At the end of the listing phase: bytes that reached a replaced
  // listing's old file after its replace step looked (a writer that had it
  // open then) are appended to the new listing, so that no entry the board
  // appended is lost. Throws Failure.
  void TakeInLateAppends();

  // The new bulletin at `new_path` replaces the one at `bulletin_path` in
  // one step (a rename), after its old file is kept. Throws
  // Failure("cannot replace bulletin", ...), the old bulletin unchanged.
  void ReplaceBulletin(const std::string& bulletin_path, const std::string& new_path);

  // Writes out the file systems of the listings and of the bulletin, so
  // that a power cut after the log is archived cannot take their counts.
  void SyncChangedFiles();

  // The archive and log delete commands, on the private file (none on a
  // night without a log). Before the archive command, bytes the board
  // added to the private file after the scan go to the log it writes now.
  // The removal of the private file is the commit. A failure stops the run
  // (deleting the log after a failed archive would lose its records):
  // Throws Failure naming the log, which is kept.
  void ArchiveLog();
  void DeleteLog();

  // The commit point has passed: nothing is taken back from now on. Then
  // the tally delete command (Throws Failure, harmless to the next run).
  void Commit();
  void DeleteTally();

  // Takes back every change of this run, shown as the run's undo when it
  // had planned any. Never throws.
  PlaybackReport TakeBack() noexcept;

  // Ends the run's use of the journal (UndoJournal::Finish).
  void Finish() noexcept;

 private:
  // What the replace step of a listing left to look at once more: the old
  // file kept and how much of it the new listing holds.
  struct AppendWatch {
    std::string listing_path;
    std::string old_path;  // empty: nothing to look at
    int64_t old_taken = 0;
    Sha256 now;  // the bytes of the new listing
  };

  void RunFinishingCommand(const std::string& command, const char* doing, const std::string& path,
                           const char* kept);
  void RunCopyCommand(const std::string& listing_path);
  std::string LogOfCommands() const;

  UndoJournal* journal_;
  BoardFiles files_;
  ScreenEvents& screen_;
  CommandWatch& console_;
  std::vector<AppendWatch> append_watches_;  // one per replaced listing
  bool no_log_ = false;
  std::vector<AlreadyCounted> counted_before_;  // the stretches the scan looked for
  std::vector<StretchRecords> counted_found_;   // and what it found of them
};

}  // namespace dlcount

#endif  // DLCOUNT_REPLACE_REPLACE_SERVICE_H_
