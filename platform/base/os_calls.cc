#include "platform/base/os_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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
// makes a call that could change what it saw, passes a step boundary or
// runs a command, and a second look at the same path meanwhile is answered
// from it. Nothing of this process's can have changed the answer; another
// process's change in those microseconds is the race that any look has with
// the call after it.
//
// What a call could change decides what it forgets:
//   - a call through a descriptor (write, sync, close, resize) changes at
//     most a file's size, times and contents, never a name: the looks that
//     found a file go, those that found a directory or nothing stay;
//   - a call that makes or removes a name (create, link, delete, a rename of
//     a file) changes its directory too: that directory's looks go, under
//     whatever path they were taken, and every look at a non-directory
//     (a file's link count changes with its names); a directory not looked
//     at, a rename of what may be a directory, and a name that may be a
//     symbolic link removed, renamed over or created through (the paths
//     through it lead elsewhere, or the new name is in another directory)
//     forget everything;
//   - opening without creating or truncating, reading and locking change
//     nothing a look holds but the access time, which nothing compares.
// On Windows a close can complete a pending delete, and a name's directory
// is not simply the text before its last separator: there every call that
// could change anything forgets everything.
struct KeptLook {
  int result = 0;  // of lstat
  int error = 0;
  OsFileInfo info;
  // Where the path is a symbolic link: what stat gives.
  int followed_result = 0;
  int followed_error = 0;
  OsFileInfo followed;
};

bool FoundDirectory(const KeptLook& look) {
  return look.result == 0 && look.info.kind == OsFileKind::kDirectory;
}

struct KeptLooks {
  // A bound on memory only: a step's checks of a big board stay well below.
  static constexpr size_t kCapacity = 1 << 14;
  std::unordered_map<std::string, KeptLook> by_path;
  long boundary = -1;  // the step they were taken in
};

// Kept per thread: a look is only ever answered to the thread that made it.
thread_local KeptLooks kept_looks;

#ifdef _WIN32
constexpr bool kForgetOnlyWhatChanged = false;
#else
constexpr bool kForgetOnlyWhatChanged = true;
#endif

// After a call through a descriptor.
void ForgetFileLooks() {
  if (!kForgetOnlyWhatChanged) {
    OsForgetLooks();
    return;
  }
  std::erase_if(kept_looks.by_path, [](const auto& entry) {
    return entry.second.result == 0 && !FoundDirectory(entry.second);
  });
}

// Whether `path` may be a symbolic link: as far as the looks kept tell.
bool MayBeLink(const char* path) {
  auto it = kept_looks.by_path.find(path);
  return it == kept_looks.by_path.end() ||
         (it->second.result == 0 && it->second.info.kind == OsFileKind::kLink);
}

// The device and inode of the directory that holds `name`, as a look kept
// in this step found it; false when none did (or `name` ends in a
// separator), and nothing is known of it.
bool KeptDirectoryOf(std::string_view name, std::pair<uint64_t, uint64_t>* id) {
  const size_t slash = name.rfind('/');
  if (name.empty() || slash + 1 == name.size()) return false;
  const std::string directory = slash == std::string_view::npos ? std::string(".")
                                : slash == 0                    ? std::string("/")
                                             : std::string(name.substr(0, slash));
  auto it = kept_looks.by_path.find(directory);
  if (it == kept_looks.by_path.end() || !FoundDirectory(it->second)) return false;
  *id = {it->second.info.device, it->second.info.file_id};
  return true;
}

// Forgets every look at a non-directory and every look at the directories
// `ids`, under whatever path it was taken.
void ForgetLooksIn(std::initializer_list<std::pair<uint64_t, uint64_t>> ids) {
  std::erase_if(kept_looks.by_path, [&](const auto& entry) {
    const KeptLook& look = entry.second;
    if (!FoundDirectory(look)) return true;
    return std::find(ids.begin(), ids.end(), std::make_pair(look.info.device, look.info.file_id)) !=
           ids.end();
  });
}

// After a call that made or removed the name `path` (not a directory's).
// `may_meet_link`: the call removes or replaces the name, or creates
// through it, even where it is a symbolic link. Where it may be one, the
// paths through it lead elsewhere now, or the create made a name in another
// directory.
void ForgetLooksAtName(const char* path, bool may_meet_link) {
  std::pair<uint64_t, uint64_t> directory;
  if (!kForgetOnlyWhatChanged || (may_meet_link && MayBeLink(path)) ||
      !KeptDirectoryOf(path, &directory)) {
    OsForgetLooks();
    return;
  }
  ForgetLooksIn({directory});
}

// After a rename: a file's is a name removed and one made; anything else
// may have moved a whole tree. `replaces`: over whatever `to` is.
void ForgetLooksAtRename(const char* from, const char* to, bool replaces) {
  auto it = kept_looks.by_path.find(from);
  std::pair<uint64_t, uint64_t> from_directory, to_directory;
  if (!kForgetOnlyWhatChanged || it == kept_looks.by_path.end() || it->second.result != 0 ||
      it->second.info.kind != OsFileKind::kRegular || (replaces && MayBeLink(to)) ||
      !KeptDirectoryOf(from, &from_directory) || !KeptDirectoryOf(to, &to_directory)) {
    OsForgetLooks();
    return;
  }
  ForgetLooksIn({from_directory, to_directory});
}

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
    kept.by_path.clear();
    kept.boundary = boundary;
  }
  if (auto it = kept.by_path.find(path); it != kept.by_path.end()) {
    return AnswerFrom(it->second, follow, info);
  }
  if (kept.by_path.size() >= KeptLooks::kCapacity) kept.by_path.clear();
  KeptLook& look = kept.by_path[path];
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
  if ((flags & kOsCreate) != 0) {
    ForgetLooksAtName(path, (flags & (kOsExclusive | kOsNoFollow)) == 0);
  } else if ((flags & kOsTruncate) != 0) {
    ForgetFileLooks();
  }
  const int fd = os_host::Open(path, flags, mode);
  return Traced(fd, counted, FileOp::kOpen, "open",
                [&](TraceRecord& r) { r.Number(fd).Number(flags).Number(mode).Text(path); });
}

int Fsync(long counted, int fd) {
  ForgetFileLooks();
  return Traced(os_host::Fsync(fd), counted, FileOp::kFlush, "fsync",
                [&](TraceRecord& r) { r.Number(fd); });
}

int Rename(long counted, const char* from, const char* to) {
  ForgetLooksAtRename(from, to, true);
  return Traced(os_host::Rename(from, to), counted, FileOp::kRename, "rename",
                [&](TraceRecord& r) { r.Text(from).Text(to); });
}

int RenameNoReplace(long counted, const char* from, const char* to) {
  ForgetLooksAtRename(from, to, false);
  return Traced(os_host::RenameNoReplace(from, to), counted, FileOp::kRename, "rename",
                [&](TraceRecord& r) { r.Text(from).Text(to); });
}

int Unlink(long counted, const char* path) {
  ForgetLooksAtName(path, true);
  return Traced(os_host::Unlink(path), counted, FileOp::kDelete, "unlink",
                [&](TraceRecord& r) { r.Text(path); });
}

int SyncFileSystem(long counted, int fd) {
  ForgetFileLooks();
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
  ForgetFileLooks();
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

void OsForgetLooks() { kept_looks.by_path.clear(); }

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
  ForgetFileLooks();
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
  ForgetFileLooks();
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
  ForgetLooksAtName(new_name, false);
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
  ForgetFileLooks();
  return Traced(os_host::Truncate(path, length), 0, FileOp::kWrite, "truncate",
                [&](TraceRecord& r) { r.Text(path).Number(length); });
}

int OsResize(int fd, int64_t length) {
  ForgetFileLooks();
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
