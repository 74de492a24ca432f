/*
 * A listing's rewrite is split here into three calls that share one ListingAhead:
 * ReadListingAhead() fills its blocks, PassListingAhead() runs RewriteLines() over them, and
 * TakeListingAhead() replays the events and hands the bytes to a real working copy. The calls must
 * come in that order, one after another for the same object. Clear() has to come before a reuse,
 * and the counters must be set after it, before the pass.
 */
#include "listing/listing_ahead.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "listing/download_line.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/files/files.h"
#include "textio/text_sink.h"
#include "textio/text_source.h"

namespace dlcount {

namespace {

// More than any line the pass adds or lengthens: a download line is 31
// blanks, "| ", its label, a number of at most 15 characters, its suffix
// and a line end.
constexpr size_t kLineGrowsAtMost = 100;
static_assert(kDownloadLineColumn - 1 + 2 + kDownloadLabel.size() + 15 + kDownloadSuffix.size() +
                  2 <=
              kLineGrowsAtMost);

// Counts CR and LF separately, so a CR LF pair counts twice. That is enough for an upper bound:
// "A\r\nB\r\n" gives 4 for two lines.
size_t LineEndBytes(std::string_view block) {
  // In runs of 64 bytes, which the compiler turns into vector compares.
  constexpr size_t kRun = 64;
  size_t count = 0;
  size_t at = 0;
  for (; at + kRun <= block.size(); at += kRun) {
    unsigned run_count = 0;
    for (size_t i = 0; i < kRun; ++i) {
      const char byte = block[at + i];
      run_count += static_cast<unsigned>(byte == '\n') + static_cast<unsigned>(byte == '\r');
    }
    count += run_count;
  }
  for (; at < block.size(); ++at) count += (block[at] == '\n' || block[at] == '\r') ? 1 : 0;
  return count;
}

// The working copy's bytes and their digest, held for the main thread.
class HeldCopy : public ByteSink {
 public:
  explicit HeldCopy(ListingAhead* ahead) : ahead_(ahead) {}
  void Write(std::string_view bytes) override {
    ahead_->written.append(bytes);
    ahead_->written_digest.Update(bytes);
  }

 private:
  ListingAhead* ahead_;
};

}  // namespace

void ListingAhead::Clear() {
  listing_path.clear();
  blocks.clear();
  read_failure = nullptr;
  failed_at_open = false;
  close_failure = nullptr;
  events.Clear();
  counters = {};
  written.clear();
  written_digest = Sha256();
  read = {};
}

// Blocks are appended to whatever `ahead` already holds, so it must come in cleared. After a false
// return it is left partly filled and is not fit for a pass.
bool ReadListingAhead(const std::string& listing_path, ListingAhead* ahead) {
  ahead->listing_path = listing_path;
  std::optional<InputFile> file;
  try {
    file.emplace(InputFile::Open(listing_path, "listing"));
  } catch (const Failure&) {
    ahead->read_failure = std::current_exception();
    ahead->failed_at_open = true;
    return true;
  }
  // Every line may gain a download line; the line ends bound the lines.
  size_t bytes = 0;
  // Starts at one for a last line that has no line end.
  size_t lines = 1;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kTextReadSize);
  for (;;) {
    size_t got = 0;
    try {
      got = file->Read(buffer.get(), kTextReadSize);
    } catch (const Failure&) {
      ahead->read_failure = std::current_exception();
      break;
    }
    if (got == 0) break;
    std::string block(buffer.get(), got);
    bytes += got;
    lines += LineEndBytes(block);
    // For example, a first block of 65536 bytes with 1000 CR LF pairs counts 2001 lines, so 65536
    // + 200100 = 265636 bytes are weighed against the limit.
    if (bytes + lines * kLineGrowsAtMost > kWorkingCopyHeldAtMost) return false;
    const bool ends_text = std::memchr(block.data(), kCtrlZ, block.size()) != nullptr;
    ahead->blocks.push_back(std::move(block));
    if (ends_text) {
      // The block is already in the list, so a size of 1 means the Ctrl-Z stands in the first one.
      if (ahead->blocks.size() > 1) return false;
      break;
    }
  }
  try {
    file->Close();
  } catch (const Failure&) {
    // Kept apart from a read failure, because the pass meets it only after all lines are
    // rewritten.
    ahead->close_failure = std::current_exception();
  }
  return true;
}

void PassListingAhead(ListingAhead* ahead, const PassAheadWith& with) {
  RecordedBoundaries boundaries(&ahead->events);
  PendingDownloadLine pending;
  ScratchNumberFile scratch_file{.proven = true};
  PassContext pass{.listing_path = "",
                   .header_line_count = with.header_line_count,
                   .downloads_counted = with.downloads_counted,
                   .counters = ahead->counters,
                   .pending = pending,
                   .matcher = with.matcher,
                   .scratch_file = scratch_file,
                   .screen = ahead->events};
  try {
    // Same order as in RewriteListing(): the listings counter is raised before a failure of the
    // open is met.
    StartListingPass(ahead->listing_path, pass);
    if (ahead->failed_at_open) std::rethrow_exception(ahead->read_failure);
    Sha256 read;
    // The digest has to be taken before the blocks are moved into the text source below. It covers
    // whole blocks, including bytes behind a Ctrl-Z.
    for (const std::string& block : ahead->blocks) read.Update(block);
    TextSource listing = TextSource::FromReads(std::move(ahead->blocks), ahead->read_failure,
                                               "listing", ahead->listing_path);
    StepBoundary();
    HeldCopy held(ahead);
    TextSink out(&held);
    RewriteLines(listing, out, pass);
    // `reads` stays null, so FinishRewrite() takes the finished digest instead of a pointer to a
    // local that is gone by then.
    ahead->read = ListingRead{.consumed = listing.BytesConsumed(),
                              .ended_at_ctrl_z = listing.EndedAtCtrlZ(),
                              .read = read.Digest()};
    if (ahead->close_failure) std::rethrow_exception(ahead->close_failure);
  } catch (...) {
    ahead->events.FailedHere(std::current_exception());
  }
}

ListingRewrite TakeListingAhead(ListingAhead& ahead, PassContext& pass) {
  // Comes first: when the replay throws, the counters of `pass` stay as they were and no working
  // copy is set up.
  ahead.events.Replay(pass.screen);
  pass.listing_path = ahead.listing_path;
  pass.counters = ahead.counters;
  WorkingCopy working_copy(WorkingCopyName(ahead.listing_path), ahead.listing_path);
  // Moves the bytes out, so a pass can be taken only once.
  working_copy.Adopt(std::move(ahead.written), ahead.written_digest);
  return FinishRewrite(ahead.listing_path, ahead.read, working_copy);
}

}  // namespace dlcount
