/*
 * Records which directory entries a run will touch and takes their guards together. Add turns a
 * path into a key made of the directory's device and file id and a number for the entry's name;
 * TakeAll sorts the keys and asks the OS layer for one directory's batch at a time. A file has to
 * be added before TakeAll to be guarded by it, and a failed batch gives back the earlier ones
 * before it throws.
 */
#include "platform/files/file_guards.h"

#include <algorithm>
#include <cerrno>

#include "platform/base/failure.h"
#include "platform/files/file_names.h"

namespace dlcount {

uint32_t EntryNumber(std::string_view entry) {
  // FNV-1a: two names of one number share a guard, which only refuses more.
  uint32_t hash = 2166136261u;
  for (char c : entry) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The unsigned cast keeps bytes above 127 from being sign-extended into the upper bits of the
    // hash.
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

BoardFileGuards::~BoardFileGuards() { OsReleaseEntryGuards(); }

void BoardFileGuards::Add(std::string_view name, const std::string& host_path) {
  Guarded file;
  file.directory = HostDirectoryOf(host_path);
  auto [known, added] = directories_.try_emplace(file.directory);
  OsFileInfo& directory = known->second;
  if (added && (OsStat(file.directory.c_str(), &directory) != 0 ||
                directory.kind != OsFileKind::kDirectory)) {
    // A failed stat is remembered as kOther, so later files of the same directory are left out
    // without another stat.
    directory.kind = OsFileKind::kOther;
  }
  if (directory.kind != OsFileKind::kDirectory) return;
  const size_t slash = LastHostSeparator(host_path);
  file.key.device = directory.device;
  file.key.directory = directory.file_id;
  file.key.entry =
      EntryNumber(slash == std::string::npos ? std::string_view(host_path)
                                             : std::string_view(host_path).substr(slash + 1));
  file.name = name;
  files_.push_back(std::move(file));
}

void BoardFileGuards::TakeAll() {
  std::stable_sort(files_.begin(), files_.end(),
                   [](const Guarded& a, const Guarded& b) { return a.key < b.key; });
  // In key order, the files of one directory come together: each run of
  // them is taken in one step.
  for (size_t first = 0; first < files_.size();) {
    size_t end = first;
    std::vector<OsEntryKey> keys;
    while (end < files_.size() && files_[end].key.device == files_[first].key.device &&
           files_[end].key.directory == files_[first].key.directory) {
      keys.push_back(files_[end++].key);
    }
    size_t refused = 0;
    long holder = 0;
    if (OsTakeEntryGuards(files_[first].directory.c_str(), keys, &refused, &holder) != 0) {
      // Saved first, since releasing the guards may change errno.
      const int error = errno;
      OsReleaseEntryGuards();
      // refused counts from the start of the batch: in one that begins at files_[3], a value of 1
      // means files_[4].
      const Guarded& file = files_[first + refused];
      if (error != EAGAIN) throw OsFailure("cannot guard", file.name, error);
      std::string text = ShownPath(file.name) + " is being rewritten by another run";
      if (holder > 0) text += " (process " + std::to_string(holder) + ")";
      throw Failure("", "", text);
    }
    first = end;
  }
}

}  // namespace dlcount
