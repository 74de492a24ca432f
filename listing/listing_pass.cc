#include "listing/listing_pass.h"

#include "display/command_console.h"
#include "listing/working_copy.h"
#include "platform/command.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/stop.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {

namespace {
constexpr std::string_view kThirteenBlanks = "             ";
constexpr std::string_view kCommentMark = "%";
}  // namespace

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

bool RewriteListing(const std::string& listing_path, PassContext& pass) {
  float header_counter = 0;
  ClearPendingDownloadLine(pass.pending);
  pass.listing_path = listing_path;
  pass.counters.listings_processed += 1;
  ScreenEvents& screen = pass.screen;
  const std::string working_copy_path = listing_path + std::string(kWorkingCopySuffix);
  WorkingCopy working_copy(working_copy_path);
  bool unchanged = false;
  {
    TextSource listing(InputFile::Open(listing_path, "listing"));
    StepBoundary();
    TextSink out(&working_copy);
    std::string line;  // one buffer for every line of the listing
    while (!listing.AtEnd()) {
      StepBoundary();
      listing.ReadLine(&line);
      if (header_counter < pass.header_line_count) {
        header_counter += 1;
      } else if (IsEntryLine(line)) {
        EntryStep(EntryName(line), out, pass);
      }
      if (IsDownloadLine(line)) {
        CaptureOldCount(line, listing_path, pass.pending, pass.scratch_file);
      } else {
        out.WriteLine(line);
      }
    }
    StepBoundary();
    WritePendingDownloadLine(pass.pending, out);
    listing.Close();
    unchanged = working_copy.SameAs(listing_path);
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
  CommandResult copied;
  try {
    // The working copy is made anew by every pass and deleted by the next
    // command, so the listing may take its file instead of a copy of it.
    copied = RunCommandOnConsole(copy_command, screen, pass.commands,
                                 CommandOptions{.scratch_source = true});
  } catch (const Failure& failure) {
    throw Failure("cannot replace listing", listing_path, failure.reason());
  }
  // The working copy is the only complete new listing until the copy has
  // succeeded, so it is deleted only then.
  if (copied.status != 0) {
    throw Failure("cannot replace listing", listing_path, CommandFailure(copy_command, copied));
  }
  if (pass.journal != nullptr) pass.journal->Replaced(listing_path);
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

}  // namespace dlcount
