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
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

BoardFileGuards::~BoardFileGuards() { OsReleaseEntryGuards(); }

void BoardFileGuards::Add(std::string_view name, const std::string& host_path) {
  Guarded file;
  file.directory = HostDirectoryOf(host_path);
  OsFileInfo directory;
  if (OsStat(file.directory.c_str(), &directory) != 0 || directory.kind != OsFileKind::kDirectory) {
    return;
  }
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
  for (const Guarded& file : files_) {
    long holder = 0;
    if (OsTakeEntryGuard(file.directory.c_str(), file.key, &holder) == 0) continue;
    const int error = errno;
    OsReleaseEntryGuards();
    if (error != EAGAIN) throw OsFailure("cannot guard", file.name, error);
    std::string text = ShownPath(file.name) + " is being rewritten by another run";
    if (holder > 0) text += " (process " + std::to_string(holder) + ")";
    throw Failure("", "", text);
  }
}

}  // namespace dlcount
