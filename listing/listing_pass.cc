#include "listing/listing_pass.h"

#include <algorithm>
#include <vector>

#include "display/command_console.h"
#include "listing/working_copy.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/commands/command.h"
#include "platform/files/file_state.h"
#include "platform/files/files.h"
#include "textio/text_kind.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {

namespace {
constexpr std::string_view kThirteenBlanks = "             ";
constexpr std::string_view kCommentMark = "%";
}  // namespace

std::string_view TextOfLine(std::string_view line, TextKind kind) {
  if (kind == TextKind::kUnix && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view EntryName(std::string_view line) {
  return Trim(FirstChars(line, kEntryNameWidth));
}

bool IsEntryLine(std::string_view line) {
  // A continuation line starts with 13 blanks; a short line, even an empty
  // one, never equals them and so is an entry with an empty name.
  if (FirstChars(line, kEntryNameWidth) == kThirteenBlanks) return false;
  return EntryName(line).substr(0, 1) != kCommentMark;
}

void EntryStep(std::string_view entry_name, TextSink& working_copy, PassContext& pass) {
  WritePendingDownloadLine(pass.pending, working_copy);
  ClearPendingDownloadLine(pass.pending);
  StepBoundary();
  pass.counters.files_counter += 1;
  pass.screen.EntryHeader(pass.counters.files_counter, pass.counters.listings_processed,
                          pass.listing_path, entry_name);
  float match_count = pass.matcher.MatchEntry(entry_name, pass.downloads_counted, pass.screen);
  if (match_count != 0) pass.counters.entries_counted_into += 1;
  SetUpPendingDownloadLine(pass.pending, match_count);
}

std::string CopyCommand(std::string_view listing_path) {
  std::string working_copy = std::string(listing_path) + std::string(kWorkingCopySuffix);
  return "copy " + working_copy + " " + std::string(listing_path) + " > nul";
}

std::string DeleteCommand(std::string_view listing_path) {
  return "del " + std::string(listing_path) + std::string(kWorkingCopySuffix) + " > nul";
}

void RewriteLines(TextSource& listing, TextSink& out, PassContext& pass, PassObserver* observer) {
  float header_counter = 0;
  ClearPendingDownloadLine(pass.pending);
  std::string line;  // one buffer for every line of the listing
  while (!listing.AtEnd()) {
    StepBoundary();
    listing.ReadLine(&line);
    // The first line settles the kind, before anything is written.
    out.set_kind(listing.kind());
    std::string_view text = TextOfLine(line, listing.kind());
    if (header_counter < pass.header_line_count) {
      header_counter += 1;
    } else if (IsEntryLine(text)) {
      if (observer != nullptr) observer->PendingLineDue(pass.pending);
      EntryStep(EntryName(text), out, pass);
      if (observer != nullptr) observer->EntryMet(EntryName(text));
    }
    if (IsDownloadLine(text)) {
      CaptureOldCount(text, pass.listing_path, pass.pending, pass.scratch_file);
      if (observer != nullptr) observer->DownloadLineTaken(line, pass.pending);
    } else {
      if (observer != nullptr) observer->LineKept(line);
      out.WriteLine(line);
    }
  }
  StepBoundary();
  if (observer != nullptr) observer->PendingLineDue(pass.pending);
  WritePendingDownloadLine(pass.pending, out);
}

namespace {

void RunCopyCommand(const std::string& listing_path, const std::string& copy_command,
                    PassContext& pass) {
  CommandResult copied;
  try {
    // The working copy is made anew by every pass and deleted by the next
    // command, so the listing may take its file instead of a copy of it.
    copied = RunCommandOnConsole(copy_command, pass.screen, pass.commands,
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

}  // namespace

bool RewriteListing(const std::string& listing_path, PassContext& pass) {
  pass.listing_path = listing_path;
  pass.counters.listings_processed += 1;
  ScreenEvents& screen = pass.screen;
  const std::string working_copy_path = listing_path + std::string(kWorkingCopySuffix);
  WorkingCopy working_copy(working_copy_path);
  bool unchanged = false;
  int64_t read_length = 0;
  {
    TextSource listing(InputFile::Open(listing_path, "listing"));
    StepBoundary();
    TextSink out(&working_copy);
    RewriteLines(listing, out, pass);
    // What was read, not the length now: an entry appended since must count
    // as grown. Behind a Ctrl-Z nothing is ever part of the listing,
    // appended or not.
    const int64_t consumed = listing.BytesConsumed();
    const bool ended_at_ctrl_z = listing.EndedAtCtrlZ();
    read_length = ended_at_ctrl_z ? INT64_MAX : consumed;
    listing.Close();
    unchanged = working_copy.SameAs(listing_path, consumed, ended_at_ctrl_z);
    if (unchanged) {
      working_copy.Drop();
    } else {
      working_copy.Keep();
    }
  }

  StepBoundary();
  screen.ListingCopying();
  // A listing that would come back byte for byte is left alone: no copy, no
  // delete, and no step boundary of theirs.
  if (unchanged) {
    StepBoundary();
    screen.ListingChanging();
    return false;
  }
  std::string copy_command = CopyCommand(listing_path);
  std::string delete_command = DeleteCommand(listing_path);
  StepBoundary();
  if (pass.journal != nullptr) pass.journal->KeepOld(listing_path, !CommandsRunInProcess());
  RunCopyCommand(listing_path, copy_command, pass);
  if (pass.journal != nullptr) {
    AppendWatch watch{listing_path, pass.journal->KeptOldPath(listing_path), read_length};
    watch.old_taken = CarryOverAppended(listing_path, watch.old_path, watch.old_taken);
    pass.append_watches.push_back(watch);
    pass.journal->Replaced(listing_path);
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
    bool deleted = false;

   private:
    const std::string& path_;
  } separated(working_copy_path);
  StepBoundary();
  screen.ListingChanging();
  StepBoundary();
  separated.deleted = RunCommandOnConsole(delete_command, screen, pass.commands).status == 0;
  return true;
}

void TakeInLateAppends(PassContext& pass) {
  if (pass.journal == nullptr) return;
  for (AppendWatch& watch : pass.append_watches) {
    const int64_t taken = CarryOverAppended(watch.listing_path, watch.old_path, watch.old_taken);
    if (taken == watch.old_taken) continue;
    watch.old_taken = taken;
    pass.journal->Replaced(watch.listing_path);
  }
}

}  // namespace dlcount
