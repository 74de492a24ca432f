#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"

namespace dlcount {

namespace {

bool Exists(const std::string& path) {
  OsFileInfo info;
  return OsStat(path.c_str(), &info) == 0;
}

// Looking up every spelling of a name that differs only in the case of its
// letters finds exactly the entries a scan would match. It is cheaper than
// reading the directory when there are few spellings or many entries (a
// working copy about to be created beside two thousand listings costs 16
// lookups instead of a scan), and serves directories that keep changing
// behind this process's back, where what a reading found cannot be kept.
constexpr int kFewSpellingsLetters = 4;          // 16 lookups, whatever the directory
constexpr off_t kDirectoryBytesPerLookup = 256;  // else one lookup for so many bytes of it

// As FindEntry, by looking up each spelling of `component`. Returns false
// when that cannot decide (too many spellings for the directory, or a lookup
// failed for another reason than a missing entry); *found is then unchanged.
bool FindEntryBySpellings(const std::string& dir, std::string_view component, bool* have,
                          std::string* found) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < component.size(); ++i) {
    if (IsAsciiLetter(component[i])) letters.push_back(i);
  }
  if (letters.size() >= 20) return false;
  const uint64_t spellings = uint64_t{1} << letters.size();
  const std::string dir_path = dir.empty() ? "." : dir;
  OsFileInfo dir_info;
  if (OsStat(dir_path.c_str(), &dir_info) != 0 || dir_info.kind != OsFileKind::kDirectory) {
    return false;
  }
  if (static_cast<int>(letters.size()) > kFewSpellingsLetters &&
      spellings > static_cast<uint64_t>(dir_info.size / kDirectoryBytesPerLookup)) {
    return false;
  }
  // A directory that may not be read yields nothing to a scan.
  if (::access(dir_path.c_str(), R_OK) != 0) return false;
  std::string prefix = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
  std::string spelling(component);
  std::string best;
  bool any = false;
  for (uint64_t mask = 0; mask < spellings; ++mask) {
    for (size_t bit = 0; bit < letters.size(); ++bit) {
      char c = component[letters[bit]];
      char upper = AsciiUpper(c);
      char lower = static_cast<char>(upper - 'A' + 'a');
      spelling[letters[bit]] = (mask >> bit) & 1 ? lower : upper;
    }
    // lstat, so that a dangling link counts as an entry, as in a scan.
    OsFileInfo info;
    if (OsLstat((prefix + spelling).c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return false;
    }
    if (spelling == component || !any || spelling < best) {
      best = spelling;
      any = true;
      if (spelling == component) break;  // the exact spelling wins
    }
  }
  *have = any;
  if (any) *found = std::move(best);
  return true;
}

// The entries of one directory as a reading found them, by folded name,
// while the directory is known to be as it was then, or as this process's
// announced changes made it. The directory's identity and change times as
// last seen tell whether it still is.
struct DirectoryIndex {
  OsFileInfo seen;
  std::unordered_map<std::string, std::vector<std::string>> by_folded;
  bool valid = false;
  int stale = 0;  // times it was found changed behind this process's back
};

// A directory that keeps changing behind this process's back (another
// command interpreter works in it) is no longer read whole for each lookup.
constexpr int kMaxStale = 2;

std::unordered_map<std::string, DirectoryIndex>& Indexes() {
  static std::unordered_map<std::string, DirectoryIndex> indexes;
  return indexes;
}

bool StillAsSeen(const DirectoryIndex& index, const OsFileInfo& now) {
  const OsFileInfo& seen = index.seen;
  return seen.device == now.device && seen.file_id == now.file_id && seen.size == now.size &&
         seen.links == now.links && seen.modified_ns == now.modified_ns &&
         seen.changed_ns == now.changed_ns;
}

void Remember(DirectoryIndex& index, const OsFileInfo& now) { index.seen = now; }

// The valid index of `dir`, or nullptr; one that no longer matches the
// directory is dropped.
DirectoryIndex* CurrentIndex(const std::string& dir, const OsFileInfo& st) {
  auto it = Indexes().find(dir);
  if (it == Indexes().end() || !it->second.valid) return nullptr;
  if (StillAsSeen(it->second, st)) return &it->second;
  it->second.valid = false;
  it->second.by_folded.clear();
  ++it->second.stale;
  return nullptr;
}

// The exact spelling among `names`, else the first in byte order.
bool Choose(const std::vector<std::string>& names, std::string_view component, std::string* found) {
  const std::string* best = nullptr;
  for (const std::string& name : names) {
    if (name == component) {
      best = &name;
      break;
    }
    if (best == nullptr || name < *best) best = &name;
  }
  if (best == nullptr) return false;
  *found = *best;
  return true;
}

// The entry of `dir` ("" for the current directory) that `component` names:
// the exact spelling when present, else the first case-insensitive match in
// byte order. Returns false when there is none or the directory cannot be read.
bool FindEntry(const std::string& dir, std::string_view component, std::string* found) {
  const std::string dir_path = dir.empty() ? "." : dir;
  OsFileInfo st;
  bool have_st = OsStat(dir_path.c_str(), &st) == 0 && st.kind == OsFileKind::kDirectory;
  if (have_st) {
    if (DirectoryIndex* index = CurrentIndex(dir, st)) {
      auto it = index->by_folded.find(AsciiUpper(component));
      return it != index->by_folded.end() && Choose(it->second, component, found);
    }
  }
  auto known = Indexes().find(dir);
  bool keep = have_st && (known == Indexes().end() || known->second.stale < kMaxStale);
  if (!keep) {
    bool by_spellings = false;
    if (FindEntryBySpellings(dir, component, &by_spellings, found)) return by_spellings;
  }
  DIR* stream = ::opendir(dir_path.c_str());
  if (stream == nullptr) return false;
  DirectoryIndex fresh;
  std::vector<std::string> matches;
  while (struct dirent* entry = ::readdir(stream)) {
    std::string_view entry_name(entry->d_name);
    if (EqualIgnoringCase(entry_name, component)) matches.emplace_back(entry_name);
    if (keep) fresh.by_folded[AsciiUpper(entry_name)].emplace_back(entry_name);
  }
  ::closedir(stream);
  if (keep) {
    // The state from before the reading: a change during it shows later.
    Remember(fresh, st);
    fresh.valid = true;
    fresh.stale = known == Indexes().end() ? 0 : known->second.stale;
    Indexes()[dir] = std::move(fresh);
  }
  return Choose(matches, component, found);
}

// Appends `component` to a path being built, with a separator unless the path
// is empty (relative) or the root.
void Append(std::string* path, std::string_view component) {
  if (!path->empty() && path->back() != '/') path->push_back('/');
  path->append(component);
}

// `root` and the first `count` components.
std::string Joined(const std::string& root, const std::vector<std::string_view>& components,
                   size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count; ++i) Append(&path, components[i]);
  return path;
}

// The host path of `components` from `first` on, below `path`, which is
// where components[0, first) were found as written: component by component,
// and once one is missing nothing below it can exist, so the rest keep their
// spelling. The whole name as written is known to be missing.
std::string LookUp(const std::vector<std::string_view>& components, size_t first,
                   std::string path) {
  bool missing = false;
  bool as_written = true;  // every component so far resolved to its own spelling
  for (size_t i = first; i < components.size(); ++i) {
    std::string_view component = components[i];
    if (missing || component == "." || component == "..") {
      Append(&path, component);
      continue;
    }
    // With everything above spelt as written, the exact last component is
    // known to be missing.
    bool exact_known_missing = as_written && i + 1 == components.size();
    std::string candidate = path;
    Append(&candidate, component);
    if (!exact_known_missing && Exists(candidate)) {
      path = std::move(candidate);
      continue;
    }
    std::string found;
    if (FindEntry(path, component, &found)) {
      if (found != component) as_written = false;
      Append(&path, found);
    } else {
      Append(&path, component);
      missing = true;
    }
  }
  return path;
}

// The directory of a host path as ResolveName builds it, and the entry's
// name in it.
void SplitHostPath(const std::string& host_path, std::string* dir, std::string* name) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *name = host_path;
  } else {
    *dir = slash == 0 ? "/" : host_path.substr(0, slash);
    *name = host_path.substr(slash + 1);
  }
}

}  // namespace

std::string HostDirectoryOf(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

bool IsHostSeparator(char c) { return c == '/'; }

size_t LastHostSeparator(const std::string& host_path) { return host_path.rfind('/'); }

std::string HostPathIn(const std::string& dir, std::string_view entry) {
  std::string path = dir;
  Append(&path, entry);
  return path;
}

// Every drive is the one root.
std::string file_names_internal::HostPathOfComponents(
    std::string_view, bool absolute, const std::vector<std::string_view>& components) {
  std::string root = absolute ? "/" : "";
  if (components.empty()) return absolute ? root : ".";

  // Fast road: the name as written exists, so every component is spelt
  // exactly and no directory needs reading.
  std::string exact = Joined(root, components, components.size());
  if (Exists(exact)) return exact;
  // Next cheapest: only the last component is missing in that spelling, as
  // for a file about to be created.
  if (components.size() > 1) {
    std::string parent = Joined(root, components, components.size() - 1);
    if (Exists(parent)) return LookUp(components, components.size() - 1, std::move(parent));
  }
  return LookUp(components, 0, root);
}

DirectoryChange::DirectoryChange(const std::string& host_path) {
  SplitHostPath(host_path, &dir_, &name_);
  auto it = Indexes().find(dir_);
  if (it == Indexes().end() || !it->second.valid) return;
  OsFileInfo st;
  if (OsStat(dir_.empty() ? "." : dir_.c_str(), &st) != 0) {
    it->second.valid = false;
    return;
  }
  // Changed since it was read, and not by this process's announced changes.
  tracked_ = CurrentIndex(dir_, st) != nullptr;
}

void DirectoryChange::Done(bool entry_exists) {
  if (!tracked_) return;
  tracked_ = false;
  auto it = Indexes().find(dir_);
  if (it == Indexes().end() || !it->second.valid) return;
  DirectoryIndex& index = it->second;
  std::vector<std::string>& names = index.by_folded[AsciiUpper(name_)];
  auto at = std::find(names.begin(), names.end(), name_);
  if (entry_exists && at == names.end()) names.push_back(name_);
  if (!entry_exists && at != names.end()) names.erase(at);
  OsFileInfo st;
  if (OsStat(dir_.empty() ? "." : dir_.c_str(), &st) != 0) {
    index.valid = false;
    return;
  }
  Remember(index, st);
}

}  // namespace dlcount
