// The run's undo journal and the board's guard. A run changes the board for
// good only at its commit point; until then the journal in the current
// directory says how to take every change back: which files the run
// replaces (their old files kept under second names), which it appends to
// (their old lengths), which scratch files it makes, and where it moved the
// download log (its private name, whose removal is the commit). Whatever
// the journal must recognise later it knows by content: the size and the
// SHA-256 of the bytes the run read or wrote; a device and inode are never
// the proof. The journal file is locked while its run works, so a second
// run on the same board is refused, and the lock dies with its process, so
// a killed run never blocks the next one; the next run plays a journal it
// finds back before it does anything else.
//
// Records are lines of tab-separated fields, each with a checksum: a last
// record torn by a power cut is recognised and left out, and any other
// damage refuses the playback. The format: doc/formats.md, "Run journal".
#ifndef DLCOUNT_PLATFORM_JOURNAL_UNDO_JOURNAL_H_
#define DLCOUNT_PLATFORM_JOURNAL_UNDO_JOURNAL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/os_calls.h"
#include "platform/base/sha256.h"

namespace dlcount {

inline constexpr std::string_view kJournalName = "DLCOUNT.JNL";

// Downloads that an undone run had counted into a file it then had to leave
// as it was (someone changed it since): every tally record of the log's
// bytes from `offset` on, `bytes.size` of them with the digest `bytes`, is
// in that file's counts already. The offset is where those bytes stand in
// the log as the next run finds it.
struct AlreadyCounted {
  std::string host_path;
  int64_t offset = 0;
  ContentDigest bytes;
};

// What a playback did.
struct PlaybackReport {
  bool found = false;           // there was a run to finish or take back
  bool rolled_forward = false;  // it had passed its commit point
  int restored = 0;  // files given back their old content, over every attempt at the undo
  std::vector<std::string> changed_since;  // names as configured, left as they are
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
  // returns true when a journal with work to take back is waiting (a
  // damaged one too).
  static bool InterruptedRunWaiting();

  UndoJournal(UndoJournal&& other) noexcept = default;
  UndoJournal& operator=(UndoJournal&& other) noexcept = default;
  // Releases the lock; the journal stays for the next run when the run did
  // not end through Finish().
  ~UndoJournal() = default;

  // Drops whatever the journal holds, unread: the operator has put the board
  // as wanted by hand. Throws Failure.
  void Discard();

  // Plays back what an earlier run left: before its commit point every
  // change is taken back, after it the run's leftovers are removed. Then
  // the journal holds only what the downloads already counted say. Changes
  // nothing and throws Failure when the journal is damaged or made for
  // another board, or when a file or second name it must act on cannot be
  // reached (the journal then stays for a later run).
  // `scratch_here` names the scratch files the run makes in the current
  // directory. Before anything is played, a journal whose records name any
  // file but the board files of its plan, their second names ("$$" beside
  // them), those scratch files and the run's names beside its board files
  // is refused as damaged, and so is a name to act on that another user may
  // have planted or swapped (own_files.h, a link LinkRefusal refuses), and
  // a directory to act in that every user can write.
  PlaybackReport PlayBack(const std::vector<std::string>& scratch_here);

  // Counts that earlier undone runs left in files they could not put back.
  const std::vector<AlreadyCounted>& already_counted() const { return already_counted_; }

  // The plan of the run, written before its first change. Names are the
  // old platform's; the journal keeps where they reach on the host too.
  //   WillMake: a scratch file the run makes; removed by a playback, and at
  //     the commit unless a finishing command removes it.
  //   WillReplace: the file will be replaced (whether it exists now is
  //     recorded); its old file is kept under `second_name` (beside it)
  //     just before, by KeepOld().
  //   WillAppend: bytes will be appended to the file; its length now is
  //     recorded (or that it does not exist).
  //   WillMoveLog: before the scan the download log moves to its private
  //     name `private_name` beside it, whose removal is the commit.
  void WillMake(std::string_view name);
  void WillReplace(std::string_view name, std::string_view second_name);
  // WillReplace for a listing: a symbolic link is replaced where it leads
  // (the link stays), and the old file is kept beside that file, under its
  // name with `suffix`.
  void WillReplaceWhereItLeads(std::string_view name, std::string_view suffix);
  void WillAppend(std::string_view name);
  void WillMoveLog(std::string_view log_name, std::string_view private_name);
  // Ends the plan and writes it to the disk: from now on a killed run can
  // be taken back. Throws Failure.
  void EndPlan();

  // Moves the log to its private name (on Windows a log another program
  // holds open is waited for a few seconds) and writes the move out.
  // Returns false when there is no log tonight. Throws Failure naming the
  // log as configured.
  bool MoveLogAside();
  // The private file's name as configured and its host path.
  const std::string& private_log_name() const { return log_.private_name; }
  // The scan read `read` of the private file (all of it, or nothing when
  // there is no log) and counted `tally_records`. Throws Failure.
  void Scanned(const ContentDigest& read, int64_t tally_records);
  // Bytes that reached the private file after the scan (a writer that had
  // the log open at the move) are appended to the log the board writes now,
  // made when missing, and the private file is cut back to what the scan
  // read. Throws Failure.
  void CarryLateLogBytes();
  // The log delete command has removed the private file: its directory is
  // written out, then the commit is recorded (Commit()). Throws Failure.
  void LogRemoved();

  // Just before `name` is replaced: its old file gets its second name, as a
  // second link to it where `how` allows it and the file system has second
  // names, else as a copy with the same bytes, mode and modification time.
  // `read` is what a pass read of it (its first bytes), or null: the whole
  // file is read for it. A file that does not exist keeps nothing. Throws
  // Failure.
  void KeepOld(std::string_view name, KeepOldAs how, const ContentDigest* read);
  // Where KeepOld() keeps the old file of `name` (a host path; nothing may
  // be there), or empty when the plan keeps none.
  std::string KeptOldPath(std::string_view name) const;

  // Just after `name` was replaced: what the run put there (`now`, or null:
  // the file is read for it), its mode and owner, so that a later change by
  // someone else is recognised. Throws Failure.
  void Replaced(std::string_view name, const ContentDigest* now);

  // Writes the records so far to the disk. Throws Failure.
  void Sync();

  // The commit point has passed: nothing is taken back from now on. The
  // commit is recorded and synced (a run without a log tonight commits by
  // that alone), the old files kept are removed and so are the scratch
  // files but those named in `left_to_commands` (a finishing command
  // removes them). Finish() removes the journal.
  // Throws Failure only when that record cannot be written on a night
  // without a log.
  void Commit(const std::vector<std::string>& left_to_commands);

  // True once this run has planned a change.
  bool HasPlan() const { return planned_; }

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
  struct Tale;  // what a journal's records say, folded (undo_journal.cc)

  // Where a file the run will replace reaches, and where its old file is
  // kept.
  struct Planned {
    std::string host;
    std::string old_file;
  };
  // The log and its private name, as configured and on the host.
  struct LogNames {
    std::string name, host, private_name, private_host;
  };

  struct MadeFile {
    std::string name, host;
  };

  explicit UndoJournal(UniqueFd fd) : fd_(std::move(fd)) {}
  Planned PlannedFor(std::string_view given_name) const;
  // The header first, when the journal holds nothing yet.
  void BeginPlan();
  void Append(char kind, std::vector<std::string> fields);
  // Writes the records appended so far, without waiting for the disk.
  void WritePending();
  std::vector<Record> ReadAll() const;
  PlaybackReport Play(const std::vector<Record>& records);
  // Throws Failure where PlayBack() refuses to play the tale.
  void CheckBeforePlaying(const Tale& tale) const;
  // Before the commit point: each change taken back, last first.
  void TakeBack(const Tale& tale, PlaybackReport& report, std::vector<std::string>& touched);
  // The tale's replace or append of that index.
  void TakeBackReplace(const Tale& tale, size_t index, PlaybackReport& report,
                       std::vector<AlreadyCounted>& counted);
  void TakeBackAppend(const Tale& tale, size_t index);
  int64_t GiveLogBack(const Tale& tale);
  // Leaves the journal holding only the downloads already counted, synced.
  void Settle();

  UniqueFd fd_;
  std::string pending_;  // records not yet written to the file
  bool synced_once_ = false;
  bool made_here_ = false;                 // Open() made the file
  std::vector<std::string> scratch_here_;  // host paths
  bool committed_ = false;
  bool planned_ = false;
  bool plan_ended_ = false;
  int64_t plan_starts_at_ = 0;  // where this run's plan begins in the file
  bool settled_ = false;        // the file holds nothing but what was counted
  std::vector<AlreadyCounted> already_counted_;
  std::vector<MadeFile> made_;                              // the scratch files of this run
  std::unordered_map<std::string, Planned> planned_files_;  // by the name as given
  LogNames log_;
  std::optional<ContentDigest> scanned_;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_JOURNAL_UNDO_JOURNAL_H_
