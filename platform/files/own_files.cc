/*
 * Decides whether a file found under one of the run's names may be used, and opens or removes it
 * only then. NotOwnReason holds the rules and answers with an empty text for acceptance or with
 * the reason for refusal. OpenOwnFile and RemoveOwnFile hand that reason back through `planted`
 * and set errno to EEXIST, so callers look at `planted` before errno.
 */
#include "platform/files/own_files.h"

#include <cerrno>

namespace dlcount {

std::string UserShown(unsigned user) {
  const std::string name = OsUserName(user);
  const std::string number = "user " + std::to_string(user);
  // Gives "ann (user 1001)" when the system knows a name for the number, else "user 1001".
  return name.empty() ? number : name + " (" + number + ")";
}

std::string NotOwnReason(const OsFileInfo& entry, const OsFileInfo* board_file) {
  const std::string planted = "; another user may have planted it";
  const std::string owner = UserShown(entry.owner);
  if (entry.kind == OsFileKind::kLink) return "a symbolic link of " + owner + planted;
  if (entry.kind != OsFileKind::kRegular) return "not a regular file, and of " + owner + planted;
  // The board file itself is accepted whatever its owner and number of names, so this comes before
  // both of those tests.
  if (board_file != nullptr && entry.device == board_file->device &&
      entry.file_id == board_file->file_id) {
    return "";
  }
  const bool ours =
      entry.owner == OsUser() || (board_file != nullptr && entry.owner == board_file->owner);
  if (!ours) return "a file of " + owner + ", not of the user this run acts as" + planted;
  // A second name would let the run's writes reach another file.
  if (entry.links > 1) {
    return "a file with " + std::to_string(entry.links) + " names, not of this run's making" +
           planted;
  }
  return "";
}

std::string PlantedAt(const std::string& host_path, const OsFileInfo* board_file) {
  OsFileInfo entry;
  if (OsLstat(host_path.c_str(), &entry) != 0) return "";
  return NotOwnReason(entry, board_file);
}

int OpenOwnFile(const std::string& host_path, unsigned flags, unsigned mode, std::string* planted,
                bool* made) {
  planted->clear();
  if (made != nullptr) *made = false;
  if (flags & kOsCreate) {
    // Exclusive creation comes first: success proves that the file is new, so it needs no
    // ownership check.
    const int fd = OsOpen(host_path.c_str(), flags | kOsExclusive | kOsNoFollow, mode);
    if (fd >= 0 && made != nullptr) *made = true;
    if (fd >= 0 || errno != EEXIST || (flags & kOsExclusive)) return fd;
  }
  // Not blocking: a planted FIFO would wait for a writer.
  const unsigned reopen = (flags & ~(kOsCreate | kOsTruncate)) | kOsNoFollow | kOsNonBlocking;
  const int fd = OsOpen(host_path.c_str(), reopen, mode);
  if (fd < 0) {
    // The open refused a symbolic link, so there is no descriptor to examine and the entry itself
    // is looked at for the reason.
    if (errno == ELOOP) *planted = PlantedAt(host_path);
    if (!planted->empty()) errno = EEXIST;
    return -1;
  }
  // Asked of the descriptor, not the path, so the file judged is the very one that is returned.
  OsFileInfo opened;
  if (OsFstat(fd, &opened) != 0) {
    // Closing may change errno, so the first error is put back for the caller.
    const int error = errno;
    OsCloseQuietly(fd);
    errno = error;
    return -1;
  }
  *planted = NotOwnReason(opened);
  if (planted->empty() && (flags & kOsTruncate) && OsResize(fd, 0) != 0) {
    const int error = errno;
    OsCloseQuietly(fd);
    errno = error;
    return -1;
  }
  if (planted->empty()) return fd;
  OsCloseQuietly(fd);
  errno = EEXIST;
  return -1;
}

int RemoveOwnFile(const std::string& host_path, std::string* planted, const OsFileInfo* board_file,
                  bool counted) {
  OsFileInfo entry;
  planted->clear();
  // A name that is already gone counts as removed, here and after the unlink below.
  if (OsLstat(host_path.c_str(), &entry) != 0) return errno == ENOENT ? 0 : -1;
  *planted = NotOwnReason(entry, board_file);
  if (!planted->empty()) {
    errno = EEXIST;
    return -1;
  }
  const int removed = counted ? OsUnlink(host_path.c_str()) : OsUnlinkUninjected(host_path.c_str());
  if (removed != 0 && errno != ENOENT) return -1;
  return 0;
}

}  // namespace dlcount
