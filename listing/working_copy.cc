/*
 * Collects the rewritten bytes in a string and moves them to a file once they pass the limit; from
 * then on each write goes straight to the file. The digest follows the file: bytes are digested as
 * they enter it, unless Adopt brought their digest along. SameAs and Keep close the file, so they
 * come after the last Write.
 */
#include "listing/working_copy.h"

#include <cstring>
#include <memory>

#include "platform/files/file_state.h"

namespace dlcount {

namespace {

constexpr size_t kChunk = 1 << 16;

// Reads up to `size` bytes, as many as there are.
size_t ReadFull(InputFile& file, char* buffer, size_t size) {
  // One Read may give less than was asked for, so a short count from here means the end of the
  // file.
  size_t got = 0;
  while (got < size) {
    size_t n = file.Read(buffer + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

void WorkingCopy::Spill() {
  // Always a new file: a working copy left by a stopped run may share its
  // bytes with the listing.
  file_.emplace(OutputFile::CreateNew(path_, "working copy", listing_path_));
  // Adopted bytes are in the digest already; a second Update would count them twice.
  if (!held_digested_) digest_.Update(held_);
  file_->Write(held_);
  held_.clear();
}

void WorkingCopy::Write(std::string_view bytes) {
  written_ += static_cast<int64_t>(bytes.size());
  if (file_) {
    digest_.Update(bytes);
    file_->Write(bytes);
    return;
  }
  held_.append(bytes);
  // Exactly 1048576 bytes still stay in memory; one more sends them all to the file.
  if (held_.size() > kWorkingCopyHeldAtMost) Spill();
}

void WorkingCopy::Adopt(std::string bytes, const Sha256& digest) {
  written_ = static_cast<int64_t>(bytes.size());
  digest_ = digest;
  held_digested_ = true;
  held_ = std::move(bytes);
}

bool CanBeSameAs(const std::string& listing_path, int64_t written, int64_t read_length,
                 bool ended_at_ctrl_z) {
  return !ended_at_ctrl_z && written == read_length && IsRegularFile(listing_path);
}

bool WorkingCopy::SameAs(const std::string& listing_path, int64_t read_length,
                         bool ended_at_ctrl_z) {
  if (!CanBeSameAs(listing_path, written_, read_length, ended_at_ctrl_z)) return false;
  InputFile listing = InputFile::Open(listing_path, "listing");
  if (!file_) {
    if (listing.Length() != static_cast<int64_t>(held_.size())) return false;
    // Room for one byte more than is held, so that a listing that grew after Length() gives a
    // larger count and is not taken for equal.
    std::string bytes(held_.size() + 1, '\0');
    size_t got = ReadFull(listing, bytes.data(), bytes.size());
    return got == held_.size() && std::memcmp(bytes.data(), held_.data(), got) == 0;
  }
  file_->Close();
  InputFile copy = InputFile::OpenOwn(path_, "working copy");
  if (listing.Length() != copy.Length()) return false;
  auto a = std::make_unique<char[]>(kChunk);
  auto b = std::make_unique<char[]>(kChunk);
  for (;;) {
    size_t got_a = ReadFull(listing, a.get(), kChunk);
    size_t got_b = ReadFull(copy, b.get(), kChunk);
    // Unequal counts mean that one file ended earlier; two counts of 0 mean that both ended
    // together with no difference found.
    if (got_a != got_b || std::memcmp(a.get(), b.get(), got_a) != 0) return false;
    if (got_a == 0) return true;
  }
}

void WorkingCopy::Keep() {
  if (!file_) Spill();
  file_->Close();
}

void WorkingCopy::Drop() {
  if (!file_) return;
  file_.reset();
  DeleteFiles(path_, "working copy");
}

}  // namespace dlcount
