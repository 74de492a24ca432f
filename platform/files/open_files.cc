/*
 * Owns descriptors for the file classes and keeps a process-wide list of those that are open.
 * Constructing an OpenFile adds its descriptor, and closing it by either road takes it off again.
 * IsOpenHere goes through that list to find whether a given file is open in this process.
 */
#include "platform/files/open_files.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"

namespace dlcount {

namespace {

// Which file a descriptor holds is asked only when something is deleted.
std::vector<int> open_files;

void Unregister(int fd) {
  for (size_t i = 0; i < open_files.size(); ++i) {
    if (open_files[i] == fd) {
      // The last entry fills the gap, so the order is not kept: removing 5 from 5, 7, 9 leaves 9,
      // 7.
      open_files[i] = open_files.back();
      open_files.pop_back();
      return;
    }
  }
}

}  // namespace

std::string FileDoing(const char* verb, std::string_view what) {
  std::string text = verb;
  if (!what.empty()) {
    text += ' ';
    text += what;
  }
  return text;
}

OpenFile::OpenFile(int fd, std::string name, std::string what)
    : fd_(fd), name_(std::move(name)), what_(std::move(what)) {
  open_files.push_back(fd);
}

// The list holds descriptor numbers, not objects, so a move leaves it unchanged.
OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      what_(std::move(other.what_)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    what_ = std::move(other.what_);
  }
  return *this;
}

int OpenFile::FdFor(const char* doing) const {
  if (fd_ < 0) throw Failed(doing, EBADF);
  return fd_;
}

Failure OpenFile::Failed(const char* doing, int error) const {
  return OsFailure(FileDoing(doing, what_), name_, error);
}

void OpenFile::Close() {
  if (fd_ < 0) return;
  // Given up before the close, so that a failed close is not repeated by the destructor.
  const int closing = std::exchange(fd_, -1);
  Unregister(closing);
  if (OsClose(closing) != 0) throw Failed("cannot close", errno);
}

void OpenFile::CloseQuietly() {
  if (fd_ < 0) return;
  Unregister(fd_);
  OsCloseQuietly(std::exchange(fd_, -1));
}

bool IsOpenHere(const OsFileInfo& info) {
  for (int fd : open_files) {
    OsFileInfo open;
    // Compares device and file id, so a file is recognised under any of its names.
    if (OsFstat(fd, &open) == 0 && open.device == info.device && open.file_id == info.file_id) {
      return true;
    }
  }
  return false;
}

}  // namespace dlcount
