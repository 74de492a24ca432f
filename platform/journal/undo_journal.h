// The run's undo journal and the board's guard. A run changes the board for
// good only at its commit point; until then the journal in the current
// directory says how to take every change back: which files the run
// replaces (their old files kept under second names), which it appends to
// (their old lengths), which scratch files it makes, and which file's
// disappearance is the commit. The journal file is locked while its run
// works, so a second run on the same board is refused, and the lock dies
// with its process, so a killed run never blocks the next one; the next run
// plays a journal it finds back before it does anything else.
//
// Records are lines of tab-separated fields, each with a checksum, so a
// record torn by a power cut is recognised and left out.
#ifndef DLCOUNT_PLATFORM_JOURNAL_UNDO_JOURNAL_H_
#define DLCOUNT_PLATFORM_JOURNAL_UNDO_JOURNAL_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/os_calls.h"
#include "platform/files/file_state.h"

namespace dlcount {

inline constexpr std::string_view kJournalName = "DLCOUNT.JNL";

// Downloads that an undone run had counted into a file it then had to leave
// as it was (someone changed it since): the first `records` tally records of
// the log `log` are in that file's counts already.
struct AlreadyCounted {
  std::string host_path;
  FileState log;  // device and inode only
  int64_t records = 0;
};

// What a playback did.
struct PlaybackReport {
  bool found = false;                      // there was a run to finish or take back
  bool rolled_forward = false;             // it had passed its commit point
  int restored = 0;                        // files given back their old content
  std::vector<std::string> changed_since;  // names left as they are
};

// How an old file is kept: as a second name of the same file, or, where its
// replacement may be written in place (an external interpreter's copy), as
// a copy.
enum class KeepOldAs { kSecondName, kCopy };

class UndoJournal {
 public:
  // Opens or creates the journal in the current directory and locks it.
  // Throws Failure("another run is working in", directory, "process N")
  // while another process holds it, Failure("run journal", name, why) for a
  // journal this run's user did not make or others may write (a symbolic
  // link, a file of someone else's, one writable by the group or by every
  // user), and Failure on any other error.
  static UndoJournal Open();

  // Whether a run is working now, or has left a journal to play back, in the
  // current directory, without creating or locking anything. Throws Failure
  // as Open() does when a run is working or the journal is not trusted;
  // returns true when a journal with work to take back is waiting.
  static bool InterruptedRunWaiting();

  UndoJournal(UndoJournal&& other) noexcept = default;
  UndoJournal& operator=(UndoJournal&& other) noexcept = default;
  // Releases the lock; the journal stays for the next run when the run did
  // not end through Commit() or Undo().
  ~UndoJournal() = default;

  // Plays back what an earlier run left: before its commit point every
  // change is taken back, after it the run's leftovers are removed. Then
  // the journal holds only what the downloads already counted say. Throws
  // Failure when a file cannot be put back (the journal stays).
  // `scratch_here` names the scratch files the run makes in the current
  // directory. Before anything is played, a journal whose records name any
  // file but the board files of its plan, their second names ("$$" beside
  // them), those scratch files and the run's names beside its board files
  // is refused as damaged, and so is a name to act on that another user may
  // have planted or swapped (own_files.h, a link LinkRefusal refuses), and
  // a directory to act in that every user can write: Throws Failure,
  // nothing changed.
  PlaybackReport PlayBack(const std::vector<std::string>& scratch_here);

  // Counts that earlier undone runs left in files they could not put back.
  const std::vector<AlreadyCounted>& already_counted() const { return already_counted_; }

  // The plan of the run, written before its first change. Names are the
  // old platform's; the journal keeps where they reach on the host.
  //   WillReplace: the file will be replaced; its old file is kept under
  //     `second_name` (beside it) just before, by KeepOld().
  //   WillAppend: bytes will be appended to the file; its length now is
  //     recorded (or that it does not exist).
  //   WillMake: a scratch file the run makes and leaves only by mistake.
  //   CommittedWhenGone: the run has passed its commit point once this file
  //     (as it is now) is gone; `counted` tally records of it are counted.
  void WillReplace(std::string_view name, std::string_view second_name);
  // WillReplace for a listing: a symbolic link is replaced where it leads
  // (the link stays), and the old file is kept beside that file, under its
  // name with `suffix`.
  void WillReplaceWhereItLeads(std::string_view name, std::string_view suffix);
  void WillAppend(std::string_view name);
  void WillMake(std::string_view name);
  void CommittedWhenGone(std::string_view name, int64_t counted);
  // Writes the plan and everything recorded before it to the disk: from now
  // on a killed run can be taken back. Throws Failure.
  void Sync();

  // Just before `name` is replaced: its old file gets its second name, as a
  // second link to it where `how` allows it and the file system has second
  // names, else as a copy with the same bytes, mode and modification time.
  // A file that does not exist keeps nothing. Throws Failure.
  void KeepOld(std::string_view name, KeepOldAs how);
  // Where KeepOld() keeps the old file of `name` (a host path; nothing may
  // be there), or empty when the plan keeps none.
  std::string KeptOldPath(std::string_view name) const;

  // Just after `name` was replaced: what the run put there, so that a later
  // change by someone else is recognised. Throws Failure.
  void Replaced(std::string_view name);

  // The commit point has passed: nothing is taken back from now on. Removes
  // the old files kept; Finish() removes the journal. Never throws.
  void Commit();

  // True once this run has planned a change.
  bool HasPlan() const { return !records_.empty(); }

  // Releases the lock of a run that refused before it played anything back
  // or planned anything: the journal stays as it was found, and one this
  // run made is removed again.
  void LeaveAsFound() noexcept;

  // Ends the run's use of the journal and releases the lock: the journal is
  // removed unless it must tell the next run of downloads already counted,
  // or of changes it could not take back.
  void Finish() noexcept;

  // Takes back every change of this run, as PlayBack() does for a killed
  // one, and keeps only what the downloads already counted say. Never
  // throws: a change it cannot take back stays in the journal for the next
  // run.
  PlaybackReport Undo() noexcept;

 private:
  struct Record {
    char kind;
    std::vector<std::string> fields;
  };

  // Where a file the run will replace reaches, and where its old file is
  // kept.
  struct Planned {
    std::string host;
    std::string old_file;
  };
  // What a journal's records say as a whole, before any is played.
  struct Summary {
    bool committed = false;
    FileState log;  // device and inode: the file whose disappearance commits
    int64_t counted = 0;
    std::map<std::string, FileState> made;  // what the run put there, by host path
    std::map<std::string, bool> kept;       // whether an old file existed
  };
  Planned PlannedFor(std::string_view given_name) const;

  explicit UndoJournal(UniqueFd fd) : fd_(std::move(fd)) {}
  void Append(char kind, std::vector<std::string> fields);
  // Writes the records appended so far, without waiting for the disk.
  void WritePending();
  std::vector<Record> ReadAll() const;
  PlaybackReport Play(const std::vector<Record>& records);
  // Throws Failure where PlayBack() refuses to play `records`.
  void CheckBeforePlaying(const std::vector<Record>& records) const;
  static Summary Summarize(const std::vector<Record>& records, PlaybackReport& report);
  // One record of each kind, played in reverse order of the records.
  static void PlayReplace(const Record& record, const Summary& summary, PlaybackReport& report,
                          std::vector<AlreadyCounted>& counted);
  static void PlayAppend(const Record& record, const Summary& summary);
  static void PlayMake(const Record& record);
  void Rewrite();

  UniqueFd fd_;
  std::string pending_;  // records not yet written to the file
  bool synced_once_ = false;
  bool made_here_ = false;                 // Open() made the file
  std::vector<std::string> scratch_here_;  // host paths
  bool committed_ = false;
  bool settled_ = false;  // the file holds nothing but what was counted
  std::vector<AlreadyCounted> already_counted_;
  std::vector<Record> records_;                       // of this run
  std::unordered_map<std::string, Planned> planned_;  // by the name as given
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_JOURNAL_UNDO_JOURNAL_H_
