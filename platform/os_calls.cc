/*
 * Wraps the file calls so that a test's fault can take the place of a real result, and so that
 * callers see whole transfers. When Injected() returns true, errno is already set and the system
 * call is skipped; OsClose() alone still makes its call. The full-write functions share WriteLoop
 * and differ in the write they hand it and in whether faults apply. UniqueFd closes directly,
 * outside fault injection.
 */
#include "platform/os_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault.h"

namespace dlcount {

namespace {

bool Injected(FileOp op) {
  int error = InjectedFault(op);
  if (error == 0) return false;
  errno = error;
  return true;
}

}  // namespace

int OsOpen(const char* path, int flags, mode_t mode) {
  // Asked once per call, not once per EINTR retry.
  if (Injected(FileOp::kOpen)) return -1;
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t OsRead(int fd, char* buffer, size_t size) {
  if (Injected(FileOp::kRead)) return -1;
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t OsReadAt(int fd, char* buffer, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    // Asked on each pass, so a fault can strike midway; the call then returns -1 and the bytes
    // read so far go uncounted.
    if (Injected(FileOp::kRead)) return -1;
    // If 100 of 300 bytes came, the next pass asks for 200 at offset + 100.
    ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

namespace {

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
    ssize_t n = write_once(bytes + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    // The count covers the whole call and is not reset by progress. The 50th refusal still waits;
    // the 51st fails, with errno left as the write set it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < kFullWaits) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, kFullWaitMs);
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

bool OsWriteAll(int fd, const char* bytes, size_t size) {
  return WriteLoop(fd, bytes, size, true,
                   [fd](const char* p, size_t n, size_t) { return ::write(fd, p, n); });
}

bool OsWriteAllAt(int fd, const char* bytes, size_t size, off_t offset) {
  return WriteLoop(fd, bytes, size, true, [fd, offset](const char* p, size_t n, size_t done) {
    return ::pwrite(fd, p, n, offset + static_cast<off_t>(done));
  });
}

bool OsWriteAllUninjected(int fd, const char* bytes, size_t size) {
  return WriteLoop(fd, bytes, size, false,
                   [fd](const char* p, size_t n, size_t) { return ::write(fd, p, n); });
}

int OsFsync(int fd) {
  if (Injected(FileOp::kFlush)) return -1;
  return ::fsync(fd);
}

int OsClose(int fd) {
  // Asked first but applied last: the real close must happen anyway, and it could overwrite errno.
  int error = InjectedFault(FileOp::kClose);
  // The descriptor is gone after close() whatever it reports, even EINTR;
  // closing again could hit a descriptor opened meanwhile.
  int result = ::close(fd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  if (result < 0 && errno == EINTR) return 0;
  return result;
}

int OsRename(const char* from, const char* to) {
  if (Injected(FileOp::kRename)) return -1;
  return ::rename(from, to);
}

int OsUnlink(const char* path) {
  if (Injected(FileOp::kDelete)) return -1;
  return ::unlink(path);
}

int OsLink(const char* existing, const char* new_name) {
  if (Injected(FileOp::kRename)) return -1;
  return ::link(existing, new_name);
}

int OsSyncFileSystem(int fd) {
  if (Injected(FileOp::kFlush)) return -1;
  return ::syncfs(fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test, moving an object onto itself would close the descriptor it goes on holding.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace dlcount
