#include "platform/files/record_file.h"

#include <cerrno>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"
#include "platform/files/open_files.h"
#include "platform/files/own_files.h"

namespace dlcount {

RecordFile RecordFile::Open(std::string_view name, std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kWrite, FileDoing("cannot open", what));
  DirectoryChange change(host_path);
  // The run's own file: never reached through a link or taken over from
  // another user.
  std::string planted;
  int fd = OpenOwnFile(host_path, kOsReadWrite | kOsCreate, 0666, &planted);
  if (fd >= 0) change.Done(true);
  int write_error = 0;
  if (fd < 0 && planted.empty() && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A write-protected file is still read; its first write then fails.
    write_error = errno;
    fd = OpenOwnFile(host_path, kOsRead, 0, &planted);
    if (fd < 0 && planted.empty()) errno = write_error;
  }
  if (!planted.empty()) throw Failure(FileDoing("cannot open", what), std::string(name), planted);
  if (fd < 0) throw OsFailure(FileDoing("cannot open", what), std::string(name), errno);
  return RecordFile(OpenFile(fd, std::string(name), std::string(what)), write_error);
}

void RecordFile::WriteAt(int64_t offset, std::string_view bytes) {
  const int fd = file_.FdFor("cannot write");
  if (write_error_ != 0) throw file_.Failed("cannot write", write_error_);
  if (!OsWriteAllAt(fd, bytes.data(), bytes.size(), offset)) {
    throw file_.Failed("cannot write", errno);
  }
}

size_t RecordFile::ReadAt(int64_t offset, char* buffer, size_t size) {
  int64_t n = OsReadAt(file_.FdFor("cannot read"), buffer, size, offset);
  if (n < 0) throw file_.Failed("cannot read", errno);
  return static_cast<size_t>(n);
}

void RecordFile::Close() { file_.Close(); }

}  // namespace dlcount
