#include "platform/files/record_file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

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

namespace {
constexpr int64_t kGatheredBytes = 64 * 1024;
}  // namespace

RecordFile::RecordFile(OpenFile file, int write_error)
    : file_(std::move(file)), write_error_(write_error) {
  gathered_.size_limit = OsFileSizeLimit();
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : file_(std::move(other.file_)),
      write_error_(other.write_error_),
      gathered_(std::exchange(other.gathered_, {})) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    file_ = std::move(other.file_);
    write_error_ = other.write_error_;
    gathered_ = std::exchange(other.gathered_, {});
  }
  return *this;
}

RecordFile::~RecordFile() { Abandon(); }

void RecordFile::WriteAt(int64_t offset, std::string_view bytes) {
  const int fd = file_.FdFor("cannot write");
  if (write_error_ != 0) throw file_.Failed("cannot write", write_error_);
  Gathering& g = gathered_;
  const int64_t end = offset + static_cast<int64_t>(bytes.size());
  const bool follows = offset == g.offset + static_cast<int64_t>(g.bytes.size());
  if (!g.bytes.empty() && follows && end <= g.reserved_end) {
    g.bytes.append(bytes);
    return;
  }
  WritePending();
  if (offset < g.reserved_start || end > g.reserved_end) {
    // Space left over beyond the end by a write elsewhere goes back first;
    // the next reservation of writes that go on where the last one ended
    // covers it.
    if (offset != g.written_end) ReleaseReserved();
    g.reserved_start = g.reserved_end = 0;
    const int64_t reserve_end = offset + kGatheredBytes;
    const bool may_grow = g.size_limit < 0 || reserve_end <= g.size_limit;
    if (g.can_reserve && offset >= g.retry_at && end <= reserve_end && may_grow) {
      g.set_aside_end = std::max(g.set_aside_end, reserve_end);
      if (OsReserve(fd, offset, kGatheredBytes) == 0) {
        g.reserved_start = offset;
        g.reserved_end = reserve_end;
      } else if (errno == EOPNOTSUPP) {
        g.can_reserve = false;
      } else {
        // A nearly full disk: these records go one by one, as unbuffered.
        g.retry_at = reserve_end;
      }
    }
  }
  if (offset >= g.reserved_start && end <= g.reserved_end) {
    g.offset = offset;
    g.bytes.assign(bytes);
    return;
  }
  if (!OsWriteAllAt(fd, bytes.data(), bytes.size(), offset)) {
    throw file_.Failed("cannot write", errno);
  }
  g.written_end = end;
}

void RecordFile::WritePending() {
  Gathering& g = gathered_;
  if (g.bytes.empty()) return;
  const bool written = OsWriteAllAt(file_.fd(), g.bytes.data(), g.bytes.size(), g.offset);
  const int error = errno;
  const int64_t end = g.offset + static_cast<int64_t>(g.bytes.size());
  // Bytes that failed are not tried again when the failure unwinds.
  g.bytes.clear();
  if (!written) throw file_.Failed("cannot write", error);
  g.written_end = end;
}

void RecordFile::ReleaseReserved() {
  Gathering& g = gathered_;
  const int fd = file_.fd();
  if (fd >= 0 && g.written_end < g.set_aside_end) {
    // Cutting the file to its own length frees what lies beyond it; a hole
    // punched there would not (ext4).
    OsFileInfo info;
    if (OsFstat(fd, &info) == 0 && info.size < g.set_aside_end) (void)OsResize(fd, info.size);
  }
  g.set_aside_end = 0;
}

void RecordFile::Abandon() {
  const int fd = file_.fd();
  if (fd < 0) return;
  Gathering& g = gathered_;
  if (!g.bytes.empty()) {
    if (OsWriteAllAtUninjected(fd, g.bytes.data(), g.bytes.size(), g.offset)) {
      g.written_end = g.offset + static_cast<int64_t>(g.bytes.size());
    }
    g.bytes.clear();
  }
  ReleaseReserved();
  file_.CloseQuietly();
}

size_t RecordFile::ReadAt(int64_t offset, char* buffer, size_t size) {
  const int fd = file_.FdFor("cannot read");
  WritePending();
  int64_t n = OsReadAt(fd, buffer, size, offset);
  if (n < 0) throw file_.Failed("cannot read", errno);
  return static_cast<size_t>(n);
}

void RecordFile::Close() {
  if (file_.fd() < 0) return;
  WritePending();
  ReleaseReserved();
  file_.Close();
}

}  // namespace dlcount
