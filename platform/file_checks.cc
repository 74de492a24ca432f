/*
 * Looks up what the file system says about a named file and works out when two names mean the same
 * thing. Look resolves the name, asks about the entry and, through a link, its target, then adds
 * the identity of the directory that holds it. SameFile compares existing files, while SameEntry
 * compares places in a directory and so also serves files not created yet. Directory results,
 * errors included, stay in directories_ for the life of the FileLooker, so later changes to a
 * directory go unseen.
 */
#include "platform/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dlcount {

namespace {

std::string EntryOf(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::string InCapitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool SameEntry(const FileIdentity& a, const FileIdentity& b) {
  return a.directory_exists && b.directory_exists && a.directory_device == b.directory_device &&
         a.directory_inode == b.directory_inode && a.entry == b.entry;
}

FileLooker::FileLooker() : user_(::geteuid()) {}

bool FileLooker::Look(std::string_view name, NameUse use, FileFacts* facts, std::string* reason) {
  *facts = FileFacts();
  if (!ResolveName(name, use, &facts->host_path, reason)) return false;
  facts->real_path = facts->host_path;
  struct stat st;
  FileIdentity& identity = facts->identity;
  bool found = ::lstat(facts->host_path.c_str(), &st) == 0;
  // A link's own data is replaced by its target's. If the target is missing, found turns false:
  // the error is then that of stat, and the identity does not exist although the link does.
  if (found && S_ISLNK(st.st_mode)) {
    found = ::stat(facts->host_path.c_str(), &st) == 0;
    if (found) {
      if (char* real = ::realpath(facts->host_path.c_str(), nullptr)) {
        facts->real_path = real;
        std::free(real);
      }
    }
  }
  if (found) {
    facts->regular = S_ISREG(st.st_mode);
    facts->directory = S_ISDIR(st.st_mode);
    facts->read_only_mark = (st.st_mode & S_IWUSR) == 0;
    facts->owned_by_other_user = st.st_uid != user_;
    identity.exists = true;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.entry = EntryOf(facts->host_path);
  } else {
    facts->error = errno;
    // A missing file has no spelling on disk to go by, so capitals stand in: `new.txt` and
    // `NEW.TXT`, both missing from one directory, give equal entries in SameEntry.
    identity.entry = InCapitals(EntryOf(facts->host_path));
  }
  const Directory& directory = DirectoryOf(facts->host_path);
  identity.directory_exists = directory.error == 0;
  identity.directory_device = directory.device;
  identity.directory_inode = directory.inode;
  return true;
}

int FileLooker::AccessError(const std::string& host_path, int mode) {
  // AT_EACCESS checks with the effective user, the same one user_ holds, instead of the real user.
  return ::faccessat(AT_FDCWD, host_path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

int FileLooker::DirectoryWriteError(const std::string& host_path) {
  Directory& directory = DirectoryOf(host_path);
  if (directory.error != 0) return directory.error;
  // Negative means not asked yet; 0 and errno values are both kept as answers.
  if (directory.write_error < 0) {
    directory.write_error = AccessError(HostDirectoryOf(host_path), W_OK | X_OK);
  }
  return directory.write_error;
}

bool FileLooker::MayGiveAnyOwner() { return ::geteuid() == 0; }

FileLooker::Directory& FileLooker::DirectoryOf(const std::string& host_path) {
  const std::string path = HostDirectoryOf(host_path);
  auto [it, added] = directories_.try_emplace(path);
  Directory& directory = it->second;
  if (!added) return directory;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    directory.error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    directory.error = ENOTDIR;
  } else {
    directory.device = static_cast<uint64_t>(st.st_dev);
    directory.inode = static_cast<uint64_t>(st.st_ino);
  }
  return directory;
}

}  // namespace dlcount
