#include "platform/base/os_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/fault.h"
#include "platform/base/os_host.h"
#include "platform/base/stop.h"

namespace dlcount {

namespace {

// ------------------------------------------------ the trace (test hook)

int trace_fd = -1;
long trace_pid = 0;

bool Tracing() { return trace_fd >= 0; }

// One record of the trace, built in a buffer of its own (no allocation) and
// written whenever that fills and at its end; the traced call's errno is
// kept. Each process writes its records whole before it makes its next
// call; writes to an appending descriptor never land over another
// process's.
class TraceRecord {
 public:
  TraceRecord(long counted, const char* call) : saved_errno_(errno) {
    Number(trace_pid);
    Number(counted);
    Word(call);
  }
  ~TraceRecord() {
    Put("\n", 1);
    Flush();
    errno = saved_errno_;
  }
  TraceRecord(const TraceRecord&) = delete;
  TraceRecord& operator=(const TraceRecord&) = delete;

  TraceRecord& Number(int64_t value) {
    char digits[24];
    size_t n = 0;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) magnitude = 0 - magnitude;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char text[24];
    for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    return Word(text, n);
  }
  TraceRecord& Word(const char* word) { return Word(word, std::strlen(word)); }
  TraceRecord& Text(const char* bytes, size_t size) {
    Number(static_cast<int64_t>(size));
    Put(":", 1);
    Put(bytes, size);
    return *this;
  }
  TraceRecord& Text(const char* text) { return Text(text, std::strlen(text)); }

 private:
  TraceRecord& Word(const char* word, size_t size) {
    if (fields_++ > 0) Put(" ", 1);
    Put(word, size);
    return *this;
  }
  void Put(const char* bytes, size_t size) {
    while (size > 0) {
      if (used_ == sizeof buffer_) Flush();
      size_t take = sizeof buffer_ - used_ < size ? sizeof buffer_ - used_ : size;
      std::memcpy(buffer_ + used_, bytes, take);
      used_ += take;
      bytes += take;
      size -= take;
    }
  }
  void Flush() {
    for (size_t done = 0; done < used_;) {
      int64_t n = os_host::WriteOnce(trace_fd, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

  const int saved_errno_;
  char buffer_[1024];
  size_t used_ = 0;
  int fields_ = 0;
};

void TraceFd(long counted, const char* call, int fd) {
  if (Tracing()) TraceRecord(counted, call).Number(fd);
}

// A counted call of kind `op` that the system failed with errno.
void TraceFailed(long counted, FileOp op) {
  if (Tracing() && counted > 0)
    TraceRecord(counted, "failed").Word(FileOpName(op).data()).Number(errno);
}

// ------------------------------------------------ looks kept within a step

// Checks made in a row look at the same paths again and again: a listing,
// its working copy, their directory. A look is kept until this process
// makes any other call that could change what it saw, passes a step
// boundary or runs a command, and a second look at the same path meanwhile
// is answered from it. Nothing of this process's can have changed the
// answer; another process's change in those microseconds is the race that
// any look has with the call after it.
struct KeptLook {
  std::string path;
  int result = 0;  // of lstat
  int error = 0;
  OsFileInfo info;
  // Where the path is a symbolic link: what stat gives.
  int followed_result = 0;
  int followed_error = 0;
  OsFileInfo followed;
};

struct KeptLooks {
  static constexpr size_t kCapacity = 8;
  KeptLook looks[kCapacity];
  size_t count = 0;
  long boundary = -1;  // the step they were taken in
};

// Kept per thread: a look is only ever answered to the thread that made it.
thread_local KeptLooks kept_looks;

int Answer(int result, int error, const OsFileInfo& info, OsFileInfo* out) {
  if (result != 0) {
    errno = error;
    return -1;
  }
  *out = info;
  return 0;
}

int AnswerFrom(const KeptLook& look, bool follow, OsFileInfo* info) {
  if (follow && look.result == 0 && look.info.kind == OsFileKind::kLink) {
    return Answer(look.followed_result, look.followed_error, look.followed, info);
  }
  return Answer(look.result, look.error, look.info, info);
}

// One lstat answers stat too unless the path is a symbolic link: where
// lstat fails, so does stat, with the same error, for both walk the same
// directories to the same last name.
int Look(const char* path, bool follow, OsFileInfo* info) {
  KeptLooks& kept = kept_looks;
  const long boundary = BoundariesPassed();
  if (boundary != kept.boundary) {
    kept.count = 0;
    kept.boundary = boundary;
  }
  for (size_t i = 0; i < kept.count; ++i) {
    if (kept.looks[i].path == path) return AnswerFrom(kept.looks[i], follow, info);
  }
  if (kept.count == KeptLooks::kCapacity) kept.count = 0;
  KeptLook& look = kept.looks[kept.count++];
  look.path.assign(path);
  look.result = os_host::Lstat(path, &look.info);
  look.error = errno;
  if (look.result == 0 && look.info.kind == OsFileKind::kLink) {
    look.followed_result = os_host::Stat(path, &look.followed);
    look.followed_error = errno;
  }
  return AnswerFrom(look, follow, info);
}

// ------------------------------------------------ the counted calls

// Asks the fault hook about one call of kind `op`; *counted gets its number
// among the counted calls.
bool Injected(FileOp op, long* counted) {
  int error = InjectedFault(op);
  *counted = FileOpsCounted();
  if (error == 0) return false;
  if (Tracing()) TraceRecord(*counted, "fault").Word(FileOpName(op).data()).Number(error);
  errno = error;
  return true;
}

// Records the outcome of one call: a failure of a counted one, or the call
// with the fields `fields` adds. Returns `result`, a negative one a failure.
template <typename Fields>
int Traced(int result, long counted, FileOp op, const char* call, Fields fields) {
  if (!Tracing()) return result;
  if (result < 0) {
    TraceFailed(counted, op);
  } else {
    TraceRecord record(counted, call);
    fields(record);
  }
  return result;
}

int Open(long counted, const char* path, unsigned flags, unsigned mode) {
  OsForgetLooks();
  const int fd = os_host::Open(path, flags, mode);
  return Traced(fd, counted, FileOp::kOpen, "open",
                [&](TraceRecord& r) { r.Number(fd).Number(flags).Number(mode).Text(path); });
}

int Fsync(long counted, int fd) {
  OsForgetLooks();
  return Traced(os_host::Fsync(fd), counted, FileOp::kFlush, "fsync",
                [&](TraceRecord& r) { r.Number(fd); });
}

int Rename(long counted, const char* from, const char* to) {
  OsForgetLooks();
  return Traced(os_host::Rename(from, to), counted, FileOp::kRename, "rename",
                [&](TraceRecord& r) { r.Text(from).Text(to); });
}

int RenameNoReplace(long counted, const char* from, const char* to) {
  OsForgetLooks();
  return Traced(os_host::RenameNoReplace(from, to), counted, FileOp::kRename, "rename",
                [&](TraceRecord& r) { r.Text(from).Text(to); });
}

int Unlink(long counted, const char* path) {
  OsForgetLooks();
  return Traced(os_host::Unlink(path), counted, FileOp::kDelete, "unlink",
                [&](TraceRecord& r) { r.Text(path); });
}

int SyncFileSystem(long counted, int fd) {
  OsForgetLooks();
  return Traced(os_host::SyncFileSystem(fd), counted, FileOp::kFlush, "syncfs",
                [&](TraceRecord& r) { r.Number(fd); });
}

// How long a full non-blocking descriptor is waited on: 50 times 100 ms.
constexpr int kFullWaits = 50;
constexpr int kFullWaitMs = 100;

// One loop for write and pwrite (`offset` >= 0): a short write is
// continued, EINTR retried, and a write of nothing taken as a full disk
// rather than looped on forever.
bool WriteLoop(int fd, const char* bytes, size_t size, int64_t offset, bool injectable) {
  OsForgetLooks();
  size_t done = 0;
  int waits = 0;
  while (done < size) {
    long counted = 0;
    if (injectable && Injected(FileOp::kWrite, &counted)) return false;
    const int64_t at = offset < 0 ? -1 : offset + static_cast<int64_t>(done);
    int64_t n = at < 0 ? os_host::WriteOnce(fd, bytes + done, size - done)
                       : os_host::WriteOnceAt(fd, bytes + done, size - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < kFullWaits) {
      os_host::WaitWritable(fd, kFullWaitMs);
      continue;
    }
    if (n == 0) errno = ENOSPC;
    if (n <= 0) {
      TraceFailed(counted, FileOp::kWrite);
      return false;
    }
    if (Tracing()) {
      int64_t where = at;
      if (where < 0) {
        const int64_t end = os_host::Position(fd);
        where = end < n ? -1 : end - n;
      }
      TraceRecord(counted, "write")
          .Number(fd)
          .Number(where)
          .Text(bytes + done, static_cast<size_t>(n));
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void OsForgetLooks() { kept_looks.count = 0; }

int OsStat(const char* path, OsFileInfo* info) { return Look(path, true, info); }

int OsLstat(const char* path, OsFileInfo* info) { return Look(path, false, info); }

void TraceFileCalls(const char* path) {
  if (trace_fd >= 0) os_host::Close(trace_fd);
  trace_fd = path == nullptr ? -1 : os_host::Open(path, kOsWrite | kOsCreate | kOsAppend, 0644);
  trace_pid = OsProcessId();
}

void TraceFileCallsFromEnvironment() {
  if (const char* path = std::getenv("DLCOUNT_TEST_TRACE"); path != nullptr && *path != '\0') {
    TraceFileCalls(path);
  }
}

int OsOpen(const char* path, unsigned flags, unsigned mode) {
  long counted;
  if (Injected(FileOp::kOpen, &counted)) return -1;
  return Open(counted, path, flags, mode);
}

int OsOpenUninjected(const char* path, unsigned flags, unsigned mode) {
  return Open(0, path, flags, mode);
}

int64_t OsRead(int fd, char* buffer, size_t size) {
  OsForgetLooks();
  long counted;
  if (Injected(FileOp::kRead, &counted)) return -1;
  int64_t n;
  do {
    n = os_host::ReadOnce(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    TraceFailed(counted, FileOp::kRead);
  } else if (Tracing()) {
    TraceRecord(counted, "read").Number(fd).Number(n);
  }
  return n;
}

int64_t OsReadAt(int fd, char* buffer, size_t size, int64_t offset) {
  OsForgetLooks();
  size_t done = 0;
  while (done < size) {
    long counted;
    if (Injected(FileOp::kRead, &counted)) return -1;
    int64_t n =
        os_host::ReadOnceAt(fd, buffer + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      TraceFailed(counted, FileOp::kRead);
      return -1;
    }
    if (Tracing()) TraceRecord(counted, "read").Number(fd).Number(n);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t OsReadAtUninjected(int fd, char* buffer, size_t size, int64_t offset) {
  OsForgetLooks();
  size_t done = 0;
  while (done < size) {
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
  return WriteLoop(fd, bytes, size, -1, true);
}

bool OsWriteAllAt(int fd, const char* bytes, size_t size, int64_t offset) {
  return WriteLoop(fd, bytes, size, offset, true);
}

bool OsWriteAllUninjected(int fd, const char* bytes, size_t size) {
  return WriteLoop(fd, bytes, size, -1, false);
}

bool OsWriteAllAtUninjected(int fd, const char* bytes, size_t size, int64_t offset) {
  return WriteLoop(fd, bytes, size, offset, false);
}

int OsFsync(int fd) {
  long counted;
  if (Injected(FileOp::kFlush, &counted)) return -1;
  return Fsync(counted, fd);
}

int OsFsyncUninjected(int fd) { return Fsync(0, fd); }

int OsClose(int fd) {
  OsForgetLooks();
  long counted;
  const bool injected = Injected(FileOp::kClose, &counted);
  const int error = errno;
  // The descriptor is gone after close() whatever it reports, even EINTR;
  // closing again could hit a descriptor opened meanwhile.
  int result = os_host::Close(fd);
  TraceFd(counted, "close", fd);
  if (injected) {
    errno = error;
    return -1;
  }
  if (result < 0 && errno == EINTR) return 0;
  return result;
}

void OsCloseQuietly(int fd) {
  OsForgetLooks();
  os_host::Close(fd);
  TraceFd(0, "close", fd);
}

int OsRename(const char* from, const char* to) {
  long counted;
  if (Injected(FileOp::kRename, &counted)) return -1;
  return Rename(counted, from, to);
}

int OsRenameUninjected(const char* from, const char* to) { return Rename(0, from, to); }

int OsRenameNoReplace(const char* from, const char* to) {
  long counted;
  if (Injected(FileOp::kRename, &counted)) return -1;
  return RenameNoReplace(counted, from, to);
}

int OsRenameNoReplaceUninjected(const char* from, const char* to) {
  return RenameNoReplace(0, from, to);
}

int OsUnlink(const char* path) {
  long counted;
  if (Injected(FileOp::kDelete, &counted)) return -1;
  return Unlink(counted, path);
}

int OsUnlinkUninjected(const char* path) { return Unlink(0, path); }

int OsLink(const char* existing, const char* new_name) {
  OsForgetLooks();
  long counted;
  if (Injected(FileOp::kRename, &counted)) return -1;
  return Traced(os_host::Link(existing, new_name), counted, FileOp::kRename, "link",
                [&](TraceRecord& r) { r.Text(existing).Text(new_name); });
}

int OsSyncFileSystem(int fd) {
  long counted;
  if (Injected(FileOp::kFlush, &counted)) return -1;
  return SyncFileSystem(counted, fd);
}

int OsSyncFileSystemUninjected(int fd) { return SyncFileSystem(0, fd); }

// Uncounted, so recorded only when they succeed.
int OsTruncate(const char* path, int64_t length) {
  OsForgetLooks();
  return Traced(os_host::Truncate(path, length), 0, FileOp::kWrite, "truncate",
                [&](TraceRecord& r) { r.Text(path).Number(length); });
}

int OsResize(int fd, int64_t length) {
  OsForgetLooks();
  return Traced(os_host::Resize(fd, length), 0, FileOp::kWrite, "resize",
                [&](TraceRecord& r) { r.Number(fd).Number(length); });
}

int OsSetMode(int fd, unsigned mode) {
  OsForgetLooks();
  return Traced(os_host::SetMode(fd, mode), 0, FileOp::kWrite, "chmod",
                [&](TraceRecord& r) { r.Number(fd).Number(mode); });
}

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
