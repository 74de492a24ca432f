#include "replace/replace_service.h"

#include <algorithm>

#include "intake/tally_file.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/commands/command.h"
#include "platform/files/file_names.h"
#include "platform/files/file_replace.h"
#include "platform/files/file_state.h"
#include "platform/files/files.h"

namespace dlcount {

std::string CopyCommand(std::string_view listing_path) {
  return "copy " + WorkingCopyName(listing_path) + " " + std::string(listing_path) + " > nul";
}

std::string DeleteCommand(std::string_view listing_path) {
  return "del " + WorkingCopyName(listing_path) + " > nul";
}

std::string ArchiveCommand(std::string_view archive_path, std::string_view log_path) {
  const std::string archive(archive_path);
  return "COPY " + archive + "+" + std::string(log_path) + " " + archive + " > nul";
}

std::string LogDeleteCommand(std::string_view log_path) { return "del " + std::string(log_path); }

std::string TallyDeleteCommand() { return "DEL " + std::string(kTallyFileName); }

namespace {

// The bulletin's second name, and its new file's: the bulletin's own name
// with these extensions (bulletin.h writes the new file).
std::string WithExtension(std::string_view path, std::string_view extension) {
  size_t last = path.find_last_of("\\/:");
  size_t start = last == std::string_view::npos ? 0 : last + 1;
  size_t dot = path.find('.', start);
  std::string_view base = path.substr(0, dot == std::string_view::npos ? path.size() : dot);
  return std::string(base) + std::string(extension);
}

// The first `skip` records of the tally left out, so that a listing into
// which an undone run had counted them already gets only the rest.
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

// Tally records of the log `log` already counted into the listing at `path`
// by an undone run.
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

// The board may append an entry to the listing while it is replaced: bytes
// that reach the old file after the pass read it would be lost with it.
// They are appended to the new listing as they are, as the board would have
// appended them there; their entries get their download lines the next night.
// Returns how much of the old file is in the new listing now.
int64_t CarryOverAppended(const std::string& listing_path, const std::string& old_path,
                          int64_t taken) {
  // A missing old file (nothing was kept) has no bytes to carry.
  if (old_path.empty() || StateOf(old_path).size <= taken) return taken;
  InputFile old_file = InputFile::Open(old_path, "listing");
  std::string bytes;
  int64_t seen = 0;
  char buffer[1 << 16];
  for (size_t got; (got = old_file.Read(buffer, sizeof buffer)) > 0;) {
    const int64_t skip =
        std::min<int64_t>(static_cast<int64_t>(got), std::max<int64_t>(0, taken - seen));
    seen += static_cast<int64_t>(got);
    bytes.append(buffer + skip, got - static_cast<size_t>(skip));
  }
  old_file.Close();
  if (!bytes.empty()) AppendToFile(listing_path, bytes, "listing");
  return seen;
}

// Until the delete, the built-in copy leaves the working copy and the
// listing one file under two names. Should the run stop before the delete,
// or the delete fail, the working copy gets a file of its own again, so
// that nothing writing it in place can reach the listing.
class SeparatedUnlessDeleted {
 public:
  explicit SeparatedUnlessDeleted(const std::string& path) : path_(path) {}
  ~SeparatedUnlessDeleted() {
    if (!deleted) SeparateFromOtherNames(path_);
  }
  SeparatedUnlessDeleted(const SeparatedUnlessDeleted&) = delete;
  SeparatedUnlessDeleted& operator=(const SeparatedUnlessDeleted&) = delete;
  bool deleted = false;

 private:
  const std::string& path_;
};

}  // namespace

ReplaceService::ReplaceService(UndoJournal* journal, ScreenEvents& screen, CommandWatch& console)
    : journal_(journal), screen_(screen), console_(console) {}

void ReplaceService::PlanRun(BoardFiles files) {
  files_ = std::move(files);
  if (journal_ == nullptr) return;
  for (const std::string& scratch : files_.scratch_files) journal_->WillMake(scratch);
  journal_->WillMake(kTallyTailName);
  for (const std::string& listing : files_.listings) {
    journal_->WillReplaceWhereItLeads(listing, kOldListingSuffix);
    journal_->WillMake(WorkingCopyName(listing));
  }
  if (!files_.bulletin.empty()) {
    journal_->WillReplace(files_.bulletin, OldBulletinName(files_.bulletin));
    journal_->WillMake(NewBulletinName(files_.bulletin));
  }
  journal_->WillAppend(files_.archive);
}

void ReplaceService::LogScanned(int64_t tally_records) {
  if (journal_ == nullptr) return;
  journal_->CommittedWhenGone(files_.download_log, tally_records);
  journal_->Sync();
  log_ = StateOf(HostPathOf(files_.download_log));
}

TallyToMatch ReplaceService::TallyFor(const std::string& listing_path, int64_t tally_records) {
  TallyToMatch tally{std::string(kTallyFileName), tally_records};
  if (journal_ == nullptr || journal_->already_counted().empty()) return tally;
  const int64_t skip = AlreadyCountedInto(*journal_, listing_path, log_);
  if (skip == 0) return tally;
  return TallyToMatch{std::string(kTallyTailName), MakeTallyTail(tally_records, skip)};
}

void ReplaceService::RunCopyCommand(const std::string& listing_path) {
  const std::string copy_command = CopyCommand(listing_path);
  CommandResult copied;
  try {
    // The working copy is made anew by every pass and deleted by the next
    // command, so the listing may take its file instead of a copy of it.
    copied = RunCommandOnConsole(copy_command, screen_, console_,
                                 CommandOptions{.scratch_source = true});
  } catch (const Failure& failure) {
    throw Failure("cannot replace listing", listing_path, failure.reason());
  }
  // The working copy is the only complete new listing until the copy has
  // succeeded, so it is deleted only then.
  if (copied.status != 0) {
    throw Failure("cannot replace listing", listing_path, CommandFailure(copy_command, copied));
  }
}

bool ReplaceService::ReplaceListing(const ListingRewrite& rewrite) {
  const std::string& listing_path = rewrite.listing_path;
  StepBoundary();
  screen_.ListingCopying();
  // A listing that would come back byte for byte is left alone: no copy, no
  // delete, and no step boundary of theirs.
  if (!rewrite.differs) {
    StepBoundary();
    screen_.ListingChanging();
    return false;
  }
  StepBoundary();
  // An external interpreter may write the listing in place: the old file
  // is then kept as a copy, not as a second name of the same file.
  if (journal_ != nullptr) {
    journal_->KeepOld(listing_path,
                      CommandsRunInProcess() ? KeepOldAs::kSecondName : KeepOldAs::kCopy);
  }
  RunCopyCommand(listing_path);
  if (journal_ != nullptr) {
    AppendWatch watch{listing_path, journal_->KeptOldPath(listing_path), rewrite.read_length};
    watch.old_taken = CarryOverAppended(listing_path, watch.old_path, watch.old_taken);
    append_watches_.push_back(watch);
    journal_->Replaced(listing_path);
  }
  const std::string working_copy_path = WorkingCopyName(listing_path);
  SeparatedUnlessDeleted separated(working_copy_path);
  StepBoundary();
  screen_.ListingChanging();
  StepBoundary();
  separated.deleted =
      RunCommandOnConsole(DeleteCommand(listing_path), screen_, console_).status == 0;
  return true;
}

void ReplaceService::TakeInLateAppends() {
  if (journal_ == nullptr) return;
  for (AppendWatch& watch : append_watches_) {
    const int64_t taken = CarryOverAppended(watch.listing_path, watch.old_path, watch.old_taken);
    if (taken == watch.old_taken) continue;
    watch.old_taken = taken;
    journal_->Replaced(watch.listing_path);
  }
}

void ReplaceService::ReplaceBulletin(const std::string& bulletin_path,
                                     const std::string& new_path) {
  if (journal_ != nullptr) journal_->KeepOld(bulletin_path, KeepOldAs::kSecondName);
  TakeBoardOwnerOf(HostPathOf(new_path), HostPathOf(bulletin_path));
  MoveOver(new_path, bulletin_path, "bulletin");
  if (journal_ != nullptr) journal_->Replaced(bulletin_path);
}

void ReplaceService::SyncChangedFiles() {
  FileSystemSync sync;
  for (const std::string& listing : files_.listings) sync.Add(listing, "listing");
  if (!files_.bulletin.empty()) sync.Add(files_.bulletin, "bulletin");
}

void ReplaceService::RunFinishingCommand(const std::string& command, const char* doing,
                                         const std::string& path, const char* kept) {
  StepBoundary();
  CommandResult result;
  try {
    result = RunCommandOnConsole(command, screen_, console_);
  } catch (const Failure& failure) {
    throw Failure(doing, path, failure.reason() + "; " + kept);
  }
  if (result.status != 0) throw Failure(doing, path, CommandFailure(command, result) + "; " + kept);
}

void ReplaceService::ArchiveLog() {
  RunFinishingCommand(ArchiveCommand(files_.archive, files_.download_log),
                      "cannot archive download log", files_.download_log, "the log is kept");
}

void ReplaceService::DeleteLog() {
  RunFinishingCommand(LogDeleteCommand(files_.download_log), "cannot delete download log",
                      files_.download_log, "the log is kept");
}

void ReplaceService::Commit() {
  if (journal_ != nullptr) journal_->Commit();
}

void ReplaceService::DeleteTally() {
  RunFinishingCommand(TallyDeleteCommand(), "cannot delete tally file", std::string(kTallyFileName),
                      "it is harmless to the next run");
}

PlaybackReport ReplaceService::TakeBack() noexcept {
  if (journal_ == nullptr) return PlaybackReport{};
  const bool planned = journal_->HasPlan();
  if (planned) screen_.RunUndoing();
  PlaybackReport undone = journal_->Undo();
  if (planned) screen_.RunTakenBack();
  return undone;
}

void ReplaceService::Finish() noexcept {
  if (journal_ != nullptr) journal_->Finish();
}

std::string NewBulletinName(std::string_view bulletin_path) {
  return WithExtension(bulletin_path, ".b$$");
}

std::string OldBulletinName(std::string_view bulletin_path) {
  return WithExtension(bulletin_path, ".c$$");
}

}  // namespace dlcount
