#include "listing/listing_pass.h"

#include <cstdint>

#include "listing/working_copy.h"
#include "platform/base/stop.h"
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

void StartListingPass(const std::string& listing_path, PassContext& pass) {
  pass.listing_path = listing_path;
  pass.counters.listings_processed += 1;
}

ListingRewrite FinishRewrite(const std::string& listing_path, const ListingRead& read,
                             WorkingCopy& working_copy) {
  ListingRewrite rewrite;
  rewrite.listing_path = listing_path;
  // What was read, not the length now: an entry appended since must count
  // as grown. Behind a Ctrl-Z nothing is ever part of the listing,
  // appended or not.
  rewrite.read_length = read.ended_at_ctrl_z ? INT64_MAX : read.consumed;
  rewrite.differs = !working_copy.SameAs(listing_path, read.consumed, read.ended_at_ctrl_z);
  if (rewrite.differs) {
    rewrite.read = read.reads != nullptr ? read.reads->Digest() : read.read;
    working_copy.Keep();
    rewrite.written = working_copy.digest();
  } else {
    working_copy.Drop();
  }
  return rewrite;
}

ListingRewrite RewriteListing(const std::string& listing_path, PassContext& pass) {
  StartListingPass(listing_path, pass);
  WorkingCopy working_copy(WorkingCopyName(listing_path), listing_path);
  // What the pass read, by which an undo knows the old listing later.
  DigestOfReads digest;
  InputFile file = InputFile::Open(listing_path, "listing");
  file.set_tap(&digest);
  TextSource listing(std::move(file));
  StepBoundary();
  TextSink out(&working_copy);
  RewriteLines(listing, out, pass);
  const int64_t consumed = listing.BytesConsumed();
  const bool ended_at_ctrl_z = listing.EndedAtCtrlZ();
  listing.Close();
  return FinishRewrite(listing_path,
                       ListingRead{.consumed = consumed,
                                   .ended_at_ctrl_z = ended_at_ctrl_z,
                                   .read = ContentDigest{},
                                   .reads = &digest},
                       working_copy);
}

}  // namespace dlcount
