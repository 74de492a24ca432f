// What the listing pass hands the replace step: the rewrite of one listing,
// in its working copy beside it, and what the pass read of the listing.
#ifndef DLCOUNT_REPLACE_LISTING_REWRITE_H_
#define DLCOUNT_REPLACE_LISTING_REWRITE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/sha256.h"

namespace dlcount {

// The working copy of a listing P is P.d$$, beside it.
inline constexpr std::string_view kWorkingCopySuffix = ".d$$";
// The old listing's second name, beside the file it replaces, while the run
// can still be taken back.
inline constexpr std::string_view kOldListingSuffix = ".o$$";

inline std::string WorkingCopyName(std::string_view listing_path) {
  return std::string(listing_path) + std::string(kWorkingCopySuffix);
}

struct ListingRewrite {
  std::string listing_path;  // as configured
  // False when the rewrite equals the listing byte for byte: no working copy
  // was kept, and the listing is left alone.
  bool differs = false;
  // How much of the listing the new one holds: the bytes the pass read, or
  // INT64_MAX when its text ended at a Ctrl-Z (nothing behind one is ever
  // part of the listing, appended later or not).
  int64_t read_length = 0;
  // The listing's bytes the pass read (its first ones, where its text ended
  // at a Ctrl-Z), and the new listing's, as written to the working copy.
  ContentDigest read;
  Sha256 written;
};

}  // namespace dlcount

#endif  // DLCOUNT_REPLACE_LISTING_REWRITE_H_
