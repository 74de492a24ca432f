/*
 * Deletes the regular files that a written name or wildcard pattern stands for, and counts them.
 * DeleteFiles sends a name without wildcards to DeleteNamed; otherwise Matches lists the
 * directory, with MatchesWildcards choosing the entries, and both ways end in DeleteOne. The list
 * is complete before the first file goes, so nothing is removed while the directory is being read.
 * A failure part way through leaves the earlier files deleted, and names the pattern as the caller
 * wrote it rather than the host path.
 */
#include "platform/files/wildcard_delete.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/failure.h"
#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"
#include "platform/files/open_files.h"

namespace dlcount {

namespace {

// `*` (any run of characters) and `?` (any one) against a whole name, ASCII
// letters in either case; every other character is itself, a `[` too as on
// the old platform.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  if (pattern.find('\0') != std::string_view::npos) return false;
  size_t p = 0, n = 0;
  // `star` is the last `*` met and `resume` the place in the name where its run ends for now. On a
  // mismatch the run takes one more character and matching restarts after the star: `*AB` on "aab"
  // fails at the second a, gives the first a to the star, and then matches.
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // The star is tested first, so that a `*` in the name itself cannot use it up as a plain
    // character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars can match nothing; anything else left in the pattern needs a character the name no
  // longer has.
  return p == pattern.size();
}

void DeleteOne(const std::string& host_path, const OsFileInfo& st, std::string_view pattern,
               std::string_view what) {
  // The check goes by the file's stat result and comes before the unlink, because POSIX would let
  // an open file be removed.
  if (IsOpenHere(st)) {
    throw Failure(FileDoing("cannot delete", what), std::string(pattern), "file is still open");
  }
  DirectoryChange change(host_path);
  if (OsUnlink(host_path.c_str()) != 0) {
    throw OsFailure(FileDoing("cannot delete", what), std::string(pattern), errno);
  }
  change.Done(false);
}

// A name without wildcards: the one file, which must be an ordinary one.
int DeleteNamed(std::string_view name, std::string_view what) {
  const std::string doing = FileDoing("cannot delete", what);
  std::string host_path = ResolveOrFail(name, NameUse::kRead, doing);
  OsFileInfo st;
  if (OsStat(host_path.c_str(), &st) != 0) throw OsFailure(doing, std::string(name), errno);
  if (st.kind != OsFileKind::kRegular) {
    // A directory is reported as such; any other kind, such as a FIFO, as not permitted.
    throw OsFailure(doing, std::string(name), st.kind == OsFileKind::kDirectory ? EISDIR : EPERM);
  }
  DeleteOne(host_path, st, name, what);
  return 1;
}

// The entries of `dir` that `last` matches, in byte order; none for a
// missing directory.
std::vector<std::string> Matches(const std::string& dir, std::string_view last,
                                 std::string_view pattern, std::string_view what) {
  std::vector<std::string> matches;
  // A missing directory gives an empty list, which DeleteFiles then reports as no match.
  if (OsForEachEntry(dir.c_str(),
                     [&](std::string_view entry) {
                       if (MatchesWildcards(last, entry)) matches.emplace_back(entry);
                     }) != 0 &&
      errno != ENOENT) {
    throw OsFailure(FileDoing("cannot delete", what), std::string(pattern), errno);
  }
  // Sorting makes the order of deletion, and so what is gone after a failure, independent of the
  // order the directory is read in.
  std::sort(matches.begin(), matches.end());
  return matches;
}

std::string EntryPath(const std::string& dir, const std::string& entry) {
  return HostPathIn(dir == "." ? "" : dir, entry);
}

}  // namespace

bool MatchesWildcards(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  if (GlobMatch(pattern, name)) return true;
  // `*.*` on NOEXT is tried again as `*`. The name must have no dot at all: `A.B.*` does not match
  // "A.B".
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         GlobMatch(pattern.substr(0, pattern.size() - 2), name);
}

int DeleteFiles(std::string_view pattern, std::string_view what) {
  WrittenName parts = SplitWrittenName(pattern);
  // Only the last component is searched, so a wildcard in the directory part is never expanded.
  if (parts.last.find_first_of("*?") == std::string_view::npos) return DeleteNamed(pattern, what);
  std::string dir = ".";
  if (!parts.directory.empty()) {
    std::string_view dir_name = pattern.substr(0, parts.drive.size() + parts.directory.size());
    dir = ResolveOrFail(dir_name, NameUse::kRead, FileDoing("cannot delete", what));
  }
  int deleted = 0;
  for (const std::string& match : Matches(dir, parts.last, pattern, what)) {
    std::string host_path = EntryPath(dir, match);
    OsFileInfo st;
    // Unlike a file given by name, a match that is a directory or has vanished since the listing
    // is passed over, and does not count as deleted.
    if (OsStat(host_path.c_str(), &st) != 0 || st.kind != OsFileKind::kRegular) continue;
    DeleteOne(host_path, st, pattern, what);
    ++deleted;
  }
  if (deleted == 0) {
    throw OsFailure(FileDoing("cannot delete", what), std::string(pattern), ENOENT);
  }
  return deleted;
}

}  // namespace dlcount
