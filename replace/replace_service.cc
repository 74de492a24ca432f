#include "replace/replace_service.h"

#include <algorithm>

#include "intake/tally_file.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/commands/command.h"
#include "platform/files/file_checks.h"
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

// The tally without the records `counted` marks, so that a listing into
// which an undone run had counted them already gets only the rest.
int64_t MakeTallyTail(int64_t record_count, const std::vector<bool>& counted) {
  std::string records(static_cast<size_t>(record_count) * kTallyRecordLength, '\0');
  TallyFile tally = TallyFile::Open(kTallyFileName);
  tally.ReadRecords(records.data(), record_count);
  tally.Close();
  TallyFile tail = TallyFile::Open(kTallyTailName);
  int64_t rest = 0;
  for (int64_t k = 0; k < record_count; ++k) {
    if (counted[static_cast<size_t>(k)]) continue;
    tail.WriteNext(std::string_view(records).substr(k * kTallyRecordLength, kTallyRecordLength));
    ++rest;
  }
  tail.Close();
  return rest;
}

// The board may append an entry to the listing while it is replaced: bytes
// that reach the old file after the pass read it would be lost with it.
// They are appended to the new listing as they are, as the board would have
// appended them there, and to `now`, its digest; their entries get their
// download lines the next night. Returns how much of the old file is in the
// new listing now.
int64_t CarryOverAppended(const std::string& listing_path, const std::string& old_path,
                          int64_t taken, Sha256& now) {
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
  if (!bytes.empty()) {
    AppendToFile(listing_path, bytes, "listing");
    now.Update(bytes);
  }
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

void ReplaceService::CheckNoMarksOfRunsElsewhere(const BoardFiles& files) {
  auto refuse_if_there = [](const std::string& file, const std::string& mark, const char* what) {
    if (!StateOf(mark).exists) return;
    const size_t slash = LastHostSeparator(mark);
    throw Failure("", file,
                  std::string("an interrupted run elsewhere still holds its ") + what + " " +
                      (slash == std::string::npos ? mark : mark.substr(slash + 1)));
  };
  for (const std::string& listing : files.listings) {
    // A listing that is a symbolic link keeps its old file where it leads.
    refuse_if_there(listing, WhereItLeads(HostPathOf(listing)) + std::string(kOldListingSuffix),
                    "old file");
  }
  if (!files.bulletin.empty()) {
    refuse_if_there(files.bulletin, HostPathOf(OldBulletinName(files.bulletin)), "old file");
  }
  refuse_if_there(files.download_log, HostPathOf(PrivateLogName(files.download_log)), "log");
}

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
  journal_->WillMoveLog(files_.download_log, PrivateLogName(files_.download_log));
  journal_->EndPlan();
}

LogScanOptions ReplaceService::TakeLogForScan() {
  LogScanOptions options;
  if (journal_ == nullptr) return options;
  no_log_ = !journal_->MoveLogAside();
  options.no_log = no_log_;
  options.read_from = journal_->private_log_name();
  counted_before_ = journal_->already_counted();
  for (const AlreadyCounted& counted : counted_before_) {
    options.stretches.push_back(LogStretch{counted.offset, counted.bytes});
  }
  return options;
}

void ReplaceService::LogScanned(const LogScanResult& scan) {
  counted_found_ = scan.stretches;
  if (journal_ != nullptr) journal_->Scanned(scan.read, scan.tally_record_count);
}

TallyToMatch ReplaceService::TallyFor(const std::string& listing_path, int64_t tally_records) {
  TallyToMatch tally{std::string(kTallyFileName), tally_records};
  if (counted_before_.empty()) return tally;
  const std::string host = HostPathOf(listing_path);
  std::vector<bool> counted(static_cast<size_t>(tally_records), false);
  bool any = false;
  for (size_t i = 0; i < counted_before_.size() && i < counted_found_.size(); ++i) {
    const StretchRecords& found = counted_found_[i];
    if (counted_before_[i].host_path != host || !found.found) continue;
    for (int64_t k = found.first; k < found.end && k < tally_records; ++k) {
      counted[static_cast<size_t>(k)] = true;
      any = true;
    }
  }
  if (!any) return tally;
  return TallyToMatch{std::string(kTallyTailName), MakeTallyTail(tally_records, counted)};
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
    // A working copy that an older crash left beside it goes, as a pass
    // that replaces the listing would remove it.
    const std::string working_copy = HostPathOf(WorkingCopyName(listing_path));
    if (StateOf(working_copy).exists) OsUnlinkUninjected(working_copy.c_str());
    StepBoundary();
    screen_.ListingChanging();
    return false;
  }
  StepBoundary();
  // An external interpreter may write the listing in place: the old file
  // is then kept as a copy, not as a second name of the same file.
  const bool in_process = CommandsRunInProcess();
  if (journal_ != nullptr) {
    journal_->KeepOld(listing_path, in_process ? KeepOldAs::kSecondName : KeepOldAs::kCopy,
                      &rewrite.read);
  }
  RunCopyCommand(listing_path);
  if (journal_ != nullptr) {
    AppendWatch watch{listing_path, journal_->KeptOldPath(listing_path), rewrite.read_length,
                      rewrite.written};
    watch.old_taken = CarryOverAppended(listing_path, watch.old_path, watch.old_taken, watch.now);
    // The built-in copy gives the listing the working copy's bytes; what an
    // external interpreter made is read.
    const ContentDigest now = watch.now.Digest();
    journal_->Replaced(listing_path, in_process ? &now : nullptr);
    append_watches_.push_back(std::move(watch));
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
  const bool in_process = CommandsRunInProcess();
  for (AppendWatch& watch : append_watches_) {
    const int64_t taken =
        CarryOverAppended(watch.listing_path, watch.old_path, watch.old_taken, watch.now);
    if (taken == watch.old_taken) continue;
    watch.old_taken = taken;
    const ContentDigest now = watch.now.Digest();
    journal_->Replaced(watch.listing_path, in_process ? &now : nullptr);
  }
}

void ReplaceService::ReplaceBulletin(const std::string& bulletin_path,
                                     const std::string& new_path) {
  if (journal_ != nullptr) {
    // Its bytes are on the disk before its name is: a power cut never
    // leaves an empty bulletin in the old one's place.
    SyncFile(new_path, "bulletin");
    journal_->KeepOld(bulletin_path, KeepOldAs::kSecondName, nullptr);
  }
  TakeBoardOwnerOf(HostPathOf(new_path), HostPathOf(bulletin_path));
  MoveOver(new_path, bulletin_path, "bulletin");
  if (journal_ != nullptr) journal_->Replaced(bulletin_path, nullptr);
}

void ReplaceService::SyncChangedFiles() {
  FileSystemSync sync;
  for (const std::string& listing : files_.listings) sync.Add(listing, "listing");
  if (!files_.bulletin.empty()) sync.Add(files_.bulletin, "bulletin");
  // The journal's records of them too, wherever it lies.
  if (journal_ != nullptr) sync.Add(kJournalName, "run journal");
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

// The log's file for the finishing commands: its private file while the
// journal keeps one.
std::string ReplaceService::LogOfCommands() const {
  return journal_ != nullptr ? journal_->private_log_name() : files_.download_log;
}

void ReplaceService::ArchiveLog() {
  if (no_log_) return;
  if (journal_ != nullptr) journal_->CarryLateLogBytes();
  RunFinishingCommand(ArchiveCommand(files_.archive, LogOfCommands()),
                      "cannot archive download log", files_.download_log, "the log is kept");
}

void ReplaceService::DeleteLog() {
  if (no_log_) return;
  RunFinishingCommand(LogDeleteCommand(LogOfCommands()), "cannot delete download log",
                      files_.download_log, "the log is kept");
  if (journal_ != nullptr) journal_->LogRemoved();
}

void ReplaceService::Commit() {
  if (journal_ != nullptr) journal_->Commit({std::string(kTallyFileName)});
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

std::string OldListingName(std::string_view listing_path) {
  return std::string(listing_path) + std::string(kOldListingSuffix);
}

std::string PrivateLogName(std::string_view log_path) {
  const WrittenName parts = SplitWrittenName(log_path);
  std::string last(parts.last);
  const size_t dot = last.find('.');
  // The last characters of the extension, or of the name without one: all
  // of an extension of one or two, two of one of three, one of a name.
  const size_t from = dot == std::string::npos     ? std::max<size_t>(last.size(), 1) - 1
                      : last.size() - dot - 1 >= 3 ? dot + 2
                                                   : dot + 1;
  std::string made = last.substr(0, from) + std::string(last.size() - from, '$');
  if (made == last) made = last.substr(0, from) + std::string(last.size() - from, '#');
  return std::string(log_path.substr(0, log_path.size() - parts.last.size())) + made;
}

std::string NewBulletinName(std::string_view bulletin_path) {
  return WithExtension(bulletin_path, ".b$$");
}

std::string OldBulletinName(std::string_view bulletin_path) {
  return WithExtension(bulletin_path, ".c$$");
}

}  // namespace dlcount
