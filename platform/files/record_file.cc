#include "platform/files/record_file.h"

#include <cerrno>
#include <utility>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"
#include "platform/files/open_files.h"

namespace dlcount {

RecordFile RecordFile::Open(std::string_view name, std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kWrite, FileDoing("cannot open", what));
  DirectoryChange change(host_path);
  int fd = OsOpen(host_path.c_str(), kOsReadWrite | kOsCreate, 0666);
  if (fd >= 0) change.Done(true);
  int write_error = 0;
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A write-protected file is still read; its first write then fails.
    write_error = errno;
    fd = OsOpen(host_path.c_str(), kOsRead);
    if (fd < 0) errno = write_error;
  }
  if (fd < 0) throw OsFailure(FileDoing("cannot open", what), std::string(name), errno);
  RegisterOpenFile(fd);
  RecordFile file(fd, std::string(name), std::string(what));
  file.write_error_ = write_error;
  return file;
}

RecordFile::RecordFile(int fd, std::string name, std::string what)
    : fd_(fd), name_(std::move(name)), what_(std::move(what)) {}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      write_error_(other.write_error_),
      name_(std::move(other.name_)),
      what_(std::move(other.what_)) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    CloseOpenFileQuietly(&fd_);
    fd_ = std::exchange(other.fd_, -1);
    write_error_ = other.write_error_;
    name_ = std::move(other.name_);
    what_ = std::move(other.what_);
  }
  return *this;
}

RecordFile::~RecordFile() { CloseOpenFileQuietly(&fd_); }

void RecordFile::WriteAt(int64_t offset, std::string_view bytes) {
  if (fd_ < 0) throw OsFailure(FileDoing("cannot write", what_), name_, EBADF);
  if (write_error_ != 0) throw OsFailure(FileDoing("cannot write", what_), name_, write_error_);
  if (!OsWriteAllAt(fd_, bytes.data(), bytes.size(), offset)) {
    throw OsFailure(FileDoing("cannot write", what_), name_, errno);
  }
}

size_t RecordFile::ReadAt(int64_t offset, char* buffer, size_t size) {
  if (fd_ < 0) throw OsFailure(FileDoing("cannot read", what_), name_, EBADF);
  int64_t n = OsReadAt(fd_, buffer, size, offset);
  if (n < 0) throw OsFailure(FileDoing("cannot read", what_), name_, errno);
  return static_cast<size_t>(n);
}

void RecordFile::Close() { CloseOpenFile(&fd_, name_, what_); }

}  // namespace dlcount
