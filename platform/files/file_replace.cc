/*
 * Builds a file's new content under a temporary name in the destination's directory, then renames
 * it into place. CreateTemporary finds a free name and leaves the making to its caller:
 * ReplaceByLink links the source there, ReplaceByCopy opens a new file and fills it.
 * TakeBoardOwner settles mode and owner before the rename, and TemporaryFile either completes the
 * rename or deletes the leftover. Both the creation and the rename are announced through
 * DirectoryChange, so that what name lookup remembers of the directory stays usable.
 */
#include "platform/files/file_replace.h"

#include <cerrno>
#include <cstdio>

#include "platform/base/failure.h"
#include "platform/files/file_names.h"

namespace dlcount {

namespace {

constexpr size_t kCopyChunk = 64 * 1024;

// Makes a rename in `dir` durable.
void SyncDirectory(const std::string& dir, const std::string& dest_name) {
  // A rename changes the directory, not the file, so syncing the file alone would not make its new
  // name durable.
  int fd = OsOpen(dir.c_str(), kOsRead | kOsDirectory);
  if (fd < 0) throw OsFailure("cannot write file", dest_name, errno);
  // Closes the descriptor when the sync throws. On the normal way out Release() hands it over, so
  // that an error from OsClose can be reported and nothing is closed twice.
  UniqueFd owner(fd);
  // Some file systems cannot sync a directory at all; that is no failure.
  if (OsFsync(fd) != 0 && errno != EINVAL) throw OsFailure("cannot write file", dest_name, errno);
  if (OsClose(owner.Release()) != 0) throw OsFailure("cannot write file", dest_name, errno);
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) OsUnlinkUninjected(path_.c_str());
  }
  // Renames the file over `dest_host` in one step.
  void RenameOver(const std::string& dest_host, const std::string& dest_name) {
    // Both announcements must be made before the rename: the constructor compares the directory
    // with its last known state, and Done() records the state afterwards. When the rename fails,
    // neither Done() runs and path_ stays set, so the destructor deletes the file.
    DirectoryChange renamed_from(path_);
    DirectoryChange renamed_to(dest_host);
    if (OsRename(path_.c_str(), dest_host.c_str()) != 0) {
      throw OsFailure("cannot create file", dest_name, errno);
    }
    renamed_from.Done(false);
    renamed_to.Done(true);
    path_.clear();
  }

 private:
  // Empty once the rename has succeeded, which tells the destructor that nothing is left to
  // delete.
  std::string path_;
};

// The file of `fd` (now as `made` says) takes what the operator set on the
// file `old` it replaces; ownership only where allowed.
void KeepModeAndOwner(int fd, const OsFileInfo& made, const OsFileInfo& old) {
  // A refused change is ignored, so a process that may not give files away still completes the
  // replace.
  if (made.mode != old.mode) (void)OsSetMode(fd, old.mode);
  if (made.owner != old.owner || made.group != old.group) {
    (void)OsSetOwner(fd, old.owner, old.group);
  }
}

// What one try led to: kTaken asks for another name, kFailed throws with the errno of the try, and
// kUnsupported ends the search without an exception.
enum class Made { kYes, kTaken, kFailed, kUnsupported };

// A fresh temporary name beside `dest_host`, "dir/" or "" for the current
// directory.
std::string TemporaryName(const std::string& dest_host) {
  // The process id keeps concurrent runs apart and the counter keeps names within one run apart:
  // process 812 starts with .dlcmd-812-1.tmp.
  static unsigned counter = 0;
  static const long pid = OsProcessId();
  std::string dir = HostDirectoryOf(dest_host);
  // Fits the longest case: 7 characters of prefix, 20 for a 64-bit number with sign, 1 dash, 10
  // digits of counter, 4 of ending and the terminator make 43.
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".dlcmd-%ld-%u.tmp", pid, ++counter);
  // For a bare name HostDirectoryOf gives ".", but the POSIX directory index files the current
  // directory under "". Passing "" keeps the temporary name and the destination under the same
  // key.
  return HostPathIn(LastHostSeparator(dest_host) == std::string::npos ? "" : dir, suffix);
}

// Makes a fresh temporary name beside `dest_host` with `create`, which tells
// what became of one try; returns the name, or "" when `create` found the
// way unsupported.
template <typename Create>
std::string CreateTemporary(const std::string& dest_host, const std::string& dest_name,
                            Create create) {
  for (int attempt = 0;; ++attempt) {
    std::string temp_path = TemporaryName(dest_host);
    DirectoryChange change(temp_path);
    switch (create(temp_path)) {
      case Made::kYes:
        change.Done(true);
        return temp_path;
      case Made::kUnsupported:
        return "";
      case Made::kTaken:
        // Attempts 0 to 99 go on to a new name; the 101st taken name gives up and is reported as
        // EEXIST.
        if (attempt < 100) continue;
        errno = EEXIST;
        [[fallthrough]];
      case Made::kFailed:
        throw OsFailure("cannot create file", dest_name, errno);
    }
  }
}

// Errors that mean a second name cannot be had here, such as EXDEV across file systems or EMLINK
// at the link limit. ReplaceByLink turns them into false, so its caller can copy instead.
bool NoSecondNames(int error) {
  return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == EXDEV ||
         error == ENOSYS;
}

}  // namespace

// With full reads, 150000 bytes pass as 65536, 65536 and 18928; the next read returns 0 and ends
// the loop. An empty source writes nothing and returns 0.
size_t CopyToEnd(CopySource& source, int to, const std::string& dest_name) {
  // One buffer for every copy: the program copies one file at a time.
  static char buffer[kCopyChunk];
  size_t copied = 0;
  for (;;) {
    int64_t n = OsRead(source.fd.get(), buffer, kCopyChunk);
    if (n < 0) throw OsFailure("cannot read file", source.name, errno);
    if (n == 0) return copied;
    if (!OsWriteAll(to, buffer, static_cast<size_t>(n))) {
      throw OsFailure("cannot write file", dest_name, errno);
    }
    copied += static_cast<size_t>(n);
  }
}

void TakeBoardOwner(int fd, const OsFileInfo& made, const std::string& dest_host,
                    const OsFileInfo* old_dest) {
  if (old_dest != nullptr) {
    KeepModeAndOwner(fd, made, *old_dest);
    return;
  }
  OsFileInfo directory;
  // Only owner and group follow the directory; the mode stays as the file was made. A directory
  // that cannot be examined leaves the file as it is.
  if (!OsMayGiveAnyOwner() || OsStat(HostDirectoryOf(dest_host).c_str(), &directory) != 0) return;
  if (made.owner != directory.owner || made.group != directory.group) {
    (void)OsSetOwner(fd, directory.owner, directory.group);
  }
}

void TakeBoardOwnerOf(const std::string& new_host, const std::string& dest_host) {
  // The check and the change go through this one descriptor, so both concern the same file even if
  // the name is moved meanwhile.
  UniqueFd fd(OsOpenUninjected(new_host.c_str(), kOsRead | kOsNoFollow));
  OsFileInfo made, old;
  if (!fd.valid() || OsFstat(fd.get(), &made) != 0 || made.kind != OsFileKind::kRegular) return;
  // A destination that is missing or not a regular file counts as replacing nothing, so the
  // directory's owner applies.
  const bool replaces = OsStat(dest_host.c_str(), &old) == 0 && old.kind == OsFileKind::kRegular;
  TakeBoardOwner(fd.get(), made, dest_host, replaces ? &old : nullptr);
}

bool ReplaceByLink(CopySource& source, const std::string& dest_name, const std::string& dest_host,
                   const OsFileInfo* old_dest) {
  // Mode and owner belong to the file, not to a name, so setting them through the source before
  // linking means the destination never appears with the wrong ones.
  TakeBoardOwner(source.fd.get(), source.st, dest_host, old_dest);
  std::string temp_path = CreateTemporary(dest_host, dest_name, [&](const std::string& path) {
    if (OsLink(source.host_path.c_str(), path.c_str()) == 0) return Made::kYes;
    if (errno == EEXIST) return Made::kTaken;
    return NoSecondNames(errno) ? Made::kUnsupported : Made::kFailed;
  });
  if (temp_path.empty()) return false;
  TemporaryFile(temp_path).RenameOver(dest_host, dest_name);
  return true;
}

void ReplaceByCopy(const std::vector<CopySource*>& sources, const std::string& dest_name,
                   const std::string& dest_host, const OsFileInfo* old_dest) {
  int fd = -1;
  std::string temp_path = CreateTemporary(dest_host, dest_name, [&](const std::string& path) {
    // Exclusive creation refuses an existing name with EEXIST, so a leftover or foreign file is
    // never overwritten; the loop tries the next name.
    fd = OsOpen(path.c_str(), kOsWrite | kOsCreate | kOsExclusive, 0666);
    return fd >= 0 ? Made::kYes : errno == EEXIST ? Made::kTaken : Made::kFailed;
  });
  UniqueFd out(fd);
  TemporaryFile temporary(temp_path);
  OsFileInfo made;
  if (OsFstat(fd, &made) == 0) TakeBoardOwner(fd, made, dest_host, old_dest);
  for (CopySource* source : sources) CopyToEnd(*source, fd, dest_name);
  // Content must be on disk before the rename; otherwise a crash could leave the destination's
  // name on incomplete data.
  if (OsFsync(fd) != 0) throw OsFailure("cannot write file", dest_name, errno);
  if (OsClose(out.Release()) != 0) throw OsFailure("cannot write file", dest_name, errno);
  temporary.RenameOver(dest_host, dest_name);
  SyncDirectory(HostDirectoryOf(dest_host), dest_name);
}

void SeparateFromOtherNames(std::string_view name) {
  try {
    CopySource source;
    source.name = name;
    source.host_path = ResolveOrFail(name, NameUse::kRead, "cannot open file");
    OsFileInfo& st = source.st;
    // Lstat keeps a symbolic link from being replaced by a file. With fewer than 2 links, no other
    // name shares the bytes and nothing needs doing.
    if (OsLstat(source.host_path.c_str(), &st) != 0 || st.kind != OsFileKind::kRegular ||
        st.links < 2) {
      return;
    }
    source.fd = UniqueFd(OsOpen(source.host_path.c_str(), kOsRead));
    if (!source.fd.valid()) return;
    // The file is both source and destination: the copy takes over this name with the old mode and
    // owner, while the other names keep the old file.
    ReplaceByCopy({&source}, source.name, source.host_path, &st);
  } catch (const Failure&) {
    // The run is ending on another reason already.
  }
}

// The moved file keeps its own mode and owner, and nothing is synced to the disk.
void MoveOver(std::string_view from, std::string_view to, std::string_view what) {
  const std::string from_host = HostPathOf(from);
  const std::string to_host = HostPathOf(to);
  if (OsRename(from_host.c_str(), to_host.c_str()) != 0) {
    throw OsFailure("cannot replace " + std::string(what), std::string(to), errno);
  }
}

}  // namespace dlcount
