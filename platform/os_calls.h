// Thin wrappers over the POSIX file calls, for the platform layer only. Each
// asks InjectedFault() first; an injected fault makes the call fail with that
// errno exactly as the system would. Results follow the system calls: -1 (or
// false) with errno set.
#ifndef DLCOUNT_PLATFORM_OS_CALLS_H_
#define DLCOUNT_PLATFORM_OS_CALLS_H_

#include <sys/types.h>

#include <cstddef>

namespace dlcount {

int OsOpen(const char* path, int flags, mode_t mode = 0);

// Reads up to `size` bytes; retries EINTR. Returns the count, 0 at the end.
ssize_t OsRead(int fd, char* buffer, size_t size);

// Reads up to `size` bytes at `offset`, looping over short reads until the
// end of the file. Returns the count, fewer than `size` only at the end.
ssize_t OsReadAt(int fd, char* buffer, size_t size, off_t offset);

// Full-write loops: every byte is written or the call fails. A write that
// makes no progress counts as ENOSPC; a descriptor that another program made
// non-blocking is waited on while full, for a few seconds at most.
bool OsWriteAll(int fd, const char* bytes, size_t size);
bool OsWriteAllAt(int fd, const char* bytes, size_t size, off_t offset);

// OsWriteAll without asking InjectedFault, for the unwinding road, the
// terminal and test hooks, where a test's fault is not meant to land.
bool OsWriteAllUninjected(int fd, const char* bytes, size_t size);

int OsFsync(int fd);

// Closes `fd` in every case; returns -1 when the close (or an injected fault)
// reports an error.
int OsClose(int fd);

int OsRename(const char* from, const char* to);
int OsUnlink(const char* path);

// A second name for a file (counted as a rename).
int OsLink(const char* existing, const char* new_name);

// Writes out everything of the file system holding `fd` and waits for it
// (counted as a flush).
int OsSyncFileSystem(int fd);

// Owns a descriptor and closes it, ignoring errors, unless released first.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_OS_CALLS_H_
