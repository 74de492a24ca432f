/*
 * Gathers the facts about a named file, decides whether two names mean the same file or directory
 * entry, and judges whether a symbolic link on the way may be followed. Look resolves the name,
 * reads the entry and, for a link, its target, and stores the verdict of LinkRefusal, where an
 * empty string means no objection. Directory data is kept per path in directories_ and shared by
 * the identity, the write check and the link check, so a FileLooker keeps its first view of a
 * directory.
 */
#include "platform/files/file_checks.h"

#include <cerrno>

#include "platform/base/os_calls.h"
#include "platform/files/own_files.h"

namespace dlcount {

namespace {

// Every user may write it, and the sticky bit does not keep them from
// removing or renaming others' files in it.
bool WritableByEveryone(unsigned mode) { return (mode & 0002) != 0 && (mode & 01000) == 0; }

std::string EntryOf(const std::string& host_path) {
  size_t slash = LastHostSeparator(host_path);
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::string InCapitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string LinkRefusal(const std::string& host_path, unsigned file_owner,
                        const std::function<bool(const std::string&)>& open_to_everyone) {
  // As Linux's protected_symlinks has it, but wherever the link stands: a
  // link of someone else's could lead the run to any file it may write.
  const unsigned user = OsUser();
  std::string hop = host_path;
  // Follows the chain one link at a time, as each hop has its own owner and directory to judge.
  // The bound ends the walk when links lead round in a circle.
  for (int hops = 0; hops < 40; ++hops) {
    OsFileInfo link;
    // The chain has reached something that is not a link, or nothing at all, without an objection.
    if (OsLstat(hop.c_str(), &link) != 0 || link.kind != OsFileKind::kLink) return "";
    if (open_to_everyone(hop)) {
      return "a symbolic link in " + HostDirectoryOf(hop) +
             ", which every user can write; anyone could plant files the run would trust";
    }
    if (link.owner != user && link.owner != file_owner) {
      return "a symbolic link of " + UserShown(link.owner) + " to a file of " +
             UserShown(file_owner) +
             "; a link is followed only when it is of the user this run acts as or of the "
             "file's owner";
    }
    std::string target;
    if (!OsReadLink(hop.c_str(), &target)) return "";
    const bool relative = !target.empty() && !IsHostSeparator(target[0]);
    // A relative target counts from the directory of the link: `/a/b/L` pointing to `x` continues
    // in `/a/b`. An absolute target replaces the path, and a link named without a directory lies
    // in the current one, so its target is used as it stands.
    hop = relative && LastHostSeparator(hop) != std::string::npos
              ? HostPathIn(HostDirectoryOf(hop), target)
              : target;
  }
  return "";
}

// For callers without a FileLooker: directories are asked about afresh at each hop. A path that
// leads to no file gives no refusal.
std::string LinkRefusal(const std::string& host_path) {
  OsFileInfo file;
  if (OsStat(host_path.c_str(), &file) != 0) return "";
  return LinkRefusal(host_path, file.owner, [](const std::string& hop) {
    return DirectoryOpenToEveryone(HostDirectoryOf(hop));
  });
}

// Falls back to the path itself when it is not a link or the target cannot be resolved, so the
// caller gets a usable path in each case.
std::string WhereItLeads(const std::string& host_path) {
  OsFileInfo entry;
  std::string target;
  if (OsLstat(host_path.c_str(), &entry) == 0 && entry.kind == OsFileKind::kLink &&
      OsRealPath(host_path.c_str(), &target)) {
    return target;
  }
  return host_path;
}

bool DirectoryOpenToEveryone(const std::string& directory) {
  OsFileInfo st;
  // Mode 0777 counts as open, but 01777 does not, because the sticky bit protects the entries of
  // others. A directory that cannot be examined counts as not open.
  return OsStat(directory.c_str(), &st) == 0 && st.kind == OsFileKind::kDirectory &&
         WritableByEveryone(st.mode);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// Works for files that do not exist, as just the directories must. Look puts the entry of a
// missing file in capitals, so spellings that differ in ASCII case still agree.
bool SameEntry(const FileIdentity& a, const FileIdentity& b) {
  return a.directory_exists && b.directory_exists && a.directory_device == b.directory_device &&
         a.directory_inode == b.directory_inode && a.entry == b.entry;
}

FileLooker::FileLooker() : user_(OsUser()) {}

bool FileLooker::Look(std::string_view name, NameUse use, FileFacts* facts, std::string* reason) {
  *facts = FileFacts();
  if (!ResolveName(name, use, &facts->host_path, reason)) return false;
  facts->real_path = facts->host_path;
  OsFileInfo st;
  FileIdentity& identity = facts->identity;
  bool found = OsLstat(facts->host_path.c_str(), &st) == 0;
  if (found && st.kind == OsFileKind::kLink) {
    facts->link = true;
    found = OsStat(facts->host_path.c_str(), &st) == 0;
    if (found) {
      std::string real;
      if (OsRealPath(facts->host_path.c_str(), &real)) facts->real_path = std::move(real);
      // Must be set before LookAtLink, which takes the target's owner from it.
      facts->file = st;
      LookAtLink(facts);
    }
  }
  if (found) {
    facts->file = st;
    facts->regular = st.kind == OsFileKind::kRegular;
    facts->directory = st.kind == OsFileKind::kDirectory;
    facts->read_only_mark = (st.mode & 0200) == 0;
    facts->owned_by_other_user = st.owner != user_;
    identity.exists = true;
    identity.device = st.device;
    identity.inode = st.file_id;
    identity.entry = EntryOf(facts->host_path);
  } else {
    // errno still belongs to the failed OsLstat or OsStat, since LookAtLink runs only after both
    // have succeeded.
    facts->error = errno;
    identity.entry = InCapitals(EntryOf(facts->host_path));
  }
  const Directory& directory = DirectoryOf(facts->host_path);
  identity.directory_exists = directory.error == 0;
  identity.directory_device = directory.device;
  identity.directory_inode = directory.inode;
  return true;
}

// AccessError hands its flags to OsAccess unchanged, so the two sets of constants must agree.
static_assert(FileLooker::kMayRead == kOsMayRead && FileLooker::kMayWrite == kOsMayWrite);

int FileLooker::AccessError(const std::string& host_path, unsigned how) {
  return OsAccess(host_path.c_str(), how) == 0 ? 0 : errno;
}

int FileLooker::DirectoryWriteError(const std::string& host_path) {
  Directory& directory = DirectoryOf(host_path);
  if (directory.error != 0) return directory.error;
  // Negative means not asked yet. Creating or removing entries takes both write and enter
  // permission on the directory.
  if (directory.write_error < 0) {
    directory.write_error = AccessError(HostDirectoryOf(host_path), kOsMayWrite | kOsMayEnter);
  }
  return directory.write_error;
}

bool FileLooker::MayGiveAnyOwner() { return OsMayGiveAnyOwner(); }

bool FileLooker::OpenToEveryone(const std::string& host_path) {
  const Directory& directory = DirectoryOf(host_path);
  // The mode is filled in only for a directory that could be read, hence the error check first.
  return directory.error == 0 && WritableByEveryone(directory.mode);
}

void FileLooker::LookAtLink(FileFacts* facts) {
  // Passes the lookup that uses kept directory data, so several links in one directory cost a
  // single query.
  facts->link_refusal = LinkRefusal(facts->host_path, facts->file.owner,
                                    [this](const std::string& hop) { return OpenToEveryone(hop); });
}

FileLooker::Directory& FileLooker::DirectoryOf(const std::string& host_path) {
  const std::string path = HostDirectoryOf(host_path);
  auto [it, added] = directories_.try_emplace(path);
  Directory& directory = it->second;
  // Failures are kept as well, so a missing directory is not queried again.
  if (!added) return directory;
  OsFileInfo st;
  if (OsStat(path.c_str(), &st) != 0) {
    directory.error = errno;
  } else if (st.kind != OsFileKind::kDirectory) {
    directory.error = ENOTDIR;
  } else {
    directory.device = st.device;
    directory.inode = st.file_id;
    directory.mode = st.mode;
  }
  return directory;
}

}  // namespace dlcount
