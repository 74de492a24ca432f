#include "platform/base/os_calls.h"

#include <cerrno>

#include "platform/base/fault.h"
#include "platform/base/os_host.h"

namespace dlcount {

namespace {

bool Injected(FileOp op) {
  int error = InjectedFault(op);
  if (error == 0) return false;
  errno = error;
  return true;
}

// How long a full non-blocking descriptor is waited on: 50 times 100 ms.
constexpr int kFullWaits = 50;
constexpr int kFullWaitMs = 100;

// One loop for write and pwrite: a short write is continued, EINTR retried,
// and a write of nothing taken as a full disk rather than looped on forever.
template <typename WriteOnce>
bool WriteLoop(int fd, const char* bytes, size_t size, bool injectable, WriteOnce write_once) {
  size_t done = 0;
  int waits = 0;
  while (done < size) {
    if (injectable && Injected(FileOp::kWrite)) return false;
    int64_t n = write_once(bytes + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < kFullWaits) {
      os_host::WaitWritable(fd, kFullWaitMs);
      continue;
    }
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int OsOpen(const char* path, unsigned flags, unsigned mode) {
  if (Injected(FileOp::kOpen)) return -1;
  return OsOpenUninjected(path, flags, mode);
}

int64_t OsRead(int fd, char* buffer, size_t size) {
  if (Injected(FileOp::kRead)) return -1;
  int64_t n;
  do {
    n = os_host::ReadOnce(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t OsReadAt(int fd, char* buffer, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    if (Injected(FileOp::kRead)) return -1;
    int64_t n =
        os_host::ReadOnceAt(fd, buffer + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool OsWriteAll(int fd, const char* bytes, size_t size) {
  return WriteLoop(fd, bytes, size, true,
                   [fd](const char* p, size_t n, size_t) { return os_host::WriteOnce(fd, p, n); });
}

bool OsWriteAllAt(int fd, const char* bytes, size_t size, int64_t offset) {
  return WriteLoop(fd, bytes, size, true, [fd, offset](const char* p, size_t n, size_t done) {
    return os_host::WriteOnceAt(fd, p, n, offset + static_cast<int64_t>(done));
  });
}

bool OsWriteAllUninjected(int fd, const char* bytes, size_t size) {
  return WriteLoop(fd, bytes, size, false,
                   [fd](const char* p, size_t n, size_t) { return os_host::WriteOnce(fd, p, n); });
}

int OsFsync(int fd) {
  if (Injected(FileOp::kFlush)) return -1;
  return OsFsyncUninjected(fd);
}

int OsClose(int fd) {
  int error = InjectedFault(FileOp::kClose);
  // The descriptor is gone after close() whatever it reports, even EINTR;
  // closing again could hit a descriptor opened meanwhile.
  int result = os_host::Close(fd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  if (result < 0 && errno == EINTR) return 0;
  return result;
}

int OsRename(const char* from, const char* to) {
  if (Injected(FileOp::kRename)) return -1;
  return OsRenameUninjected(from, to);
}

int OsUnlink(const char* path) {
  if (Injected(FileOp::kDelete)) return -1;
  return OsUnlinkUninjected(path);
}

int OsLink(const char* existing, const char* new_name) {
  if (Injected(FileOp::kRename)) return -1;
  return os_host::Link(existing, new_name);
}

int OsSyncFileSystem(int fd) {
  if (Injected(FileOp::kFlush)) return -1;
  return os_host::SyncFileSystem(fd);
}

int OsSyncFileSystemUninjected(int fd) { return os_host::SyncFileSystem(fd); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) OsCloseQuietly(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) OsCloseQuietly(fd_);
}

}  // namespace dlcount
