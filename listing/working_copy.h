// The working copy of a listing: what the rewrite pass writes. It is held in
// memory while it is small, so that a listing the pass leaves exactly as it
// was costs no file at all, and goes to a new file beside the listing once
// it grows past 1 MiB or when it is kept.
#ifndef DLCOUNT_LISTING_WORKING_COPY_H_
#define DLCOUNT_LISTING_WORKING_COPY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "textio/text_sink.h"

namespace dlcount {

// A working copy of up to this many bytes is held in memory only.
inline constexpr size_t kWorkingCopyHeldAtMost = 1 << 20;

// Whether a rewrite of `written` bytes can be the same as the listing at
// `listing_path`, of which the pass read `read_length` bytes: a rewrite of
// another length, one of a text cut at a Ctrl-Z (the rewrite leaves out the
// Ctrl-Z and all behind it) and one of a listing that is not a regular file
// differ without a comparison of their bytes.
bool CanBeSameAs(const std::string& listing_path, int64_t written, int64_t read_length,
                 bool ended_at_ctrl_z);

class WorkingCopy : public ByteSink {
 public:
  // The working copy `path` of the listing `listing_path`.
  WorkingCopy(std::string path, std::string listing_path)
      : path_(std::move(path)), listing_path_(std::move(listing_path)) {}

  // Throws Failure("cannot create working copy", ...) or ("cannot write
  // working copy", ...).
  void Write(std::string_view bytes) override;

  // Takes `bytes`, written and digested elsewhere (`digest`), as all it
  // holds. Requires that nothing was written yet and that `bytes` are at
  // most kWorkingCopyHeldAtMost, so that they stay in memory as written.
  void Adopt(std::string bytes, const Sha256& digest);

  // True when the bytes written equal the file at `listing_path` byte for
  // byte. `read_length` is what the pass read of it and `ended_at_ctrl_z`
  // whether its text ended at a Ctrl-Z (CanBeSameAs). Throws Failure when
  // either file cannot be read.
  bool SameAs(const std::string& listing_path, int64_t read_length, bool ended_at_ctrl_z);

  // Puts every byte written into the working copy's file, always a new one
  // (an existing file of its name is removed, not emptied), and closes it.
  // Throws Failure.
  void Keep();

  // The file, if there is one, is removed: the listing stays as it was.
  void Drop();

  // The bytes written so far, and, once they are kept (Keep), their digest:
  // the bytes held in memory are digested only then, for a rewrite that
  // equals its listing needs none.
  int64_t size() const { return written_; }
  const Sha256& digest() const { return digest_; }

 private:
  void Spill();

  std::string path_;
  std::string listing_path_;  // a leftover working copy may be a name of it
  std::string held_;
  int64_t written_ = 0;
  Sha256 digest_;
  bool held_digested_ = false;  // digest_ covers held_ already (Adopt)
  std::optional<OutputFile> file_;
};

}  // namespace dlcount

#endif  // DLCOUNT_LISTING_WORKING_COPY_H_
