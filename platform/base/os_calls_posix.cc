// The file calls of os_calls.h on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/os_calls.h"
#include "platform/base/os_host.h"

namespace dlcount {

namespace {

int PosixFlags(unsigned flags) {
  int posix = O_CLOEXEC;
  switch (flags & 3) {
    case kOsWrite:
      posix |= O_WRONLY;
      break;
    case kOsReadWrite:
      posix |= O_RDWR;
      break;
    default:
      posix |= O_RDONLY;
  }
  if (flags & kOsCreate) posix |= O_CREAT;
  if (flags & kOsExclusive) posix |= O_EXCL;
  if (flags & kOsTruncate) posix |= O_TRUNC;
  if (flags & kOsAppend) posix |= O_APPEND;
  if (flags & kOsDirectory) posix |= O_DIRECTORY;
  if (flags & kOsNonBlocking) posix |= O_NONBLOCK;
  if (flags & kOsNoFollow) posix |= O_NOFOLLOW;
  return posix;
}

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec Timespec(int64_t ns) {
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000;
    t.tv_sec -= 1;
  }
  return t;
}

void Fill(const struct stat& st, OsFileInfo* info) {
  info->device = static_cast<uint64_t>(st.st_dev);
  info->file_id = static_cast<uint64_t>(st.st_ino);
  info->size = static_cast<int64_t>(st.st_size);
  info->kind = S_ISREG(st.st_mode)   ? OsFileKind::kRegular
               : S_ISDIR(st.st_mode) ? OsFileKind::kDirectory
               : S_ISLNK(st.st_mode) ? OsFileKind::kLink
                                     : OsFileKind::kOther;
  info->mode = st.st_mode & 07777;
  info->links = static_cast<uint32_t>(st.st_nlink);
  info->owner = st.st_uid;
  info->group = st.st_gid;
  info->accessed_ns = Nanoseconds(st.st_atim);
  info->modified_ns = Nanoseconds(st.st_mtim);
  info->changed_ns = Nanoseconds(st.st_ctim);
}

// The whole file, as one lock.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

int os_host::Stat(const char* path, OsFileInfo* info) {
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  Fill(st, info);
  return 0;
}

int os_host::Lstat(const char* path, OsFileInfo* info) {
  struct stat st;
  if (::lstat(path, &st) != 0) return -1;
  Fill(st, info);
  return 0;
}

int OsFstat(int fd, OsFileInfo* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  Fill(st, info);
  return 0;
}

int OsAccess(const char* path, unsigned how) {
  int mode = how == kOsExists ? F_OK : 0;
  if (how & kOsMayRead) mode |= R_OK;
  if (how & kOsMayWrite) mode |= W_OK;
  if (how & kOsMayEnter) mode |= X_OK;
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}

int OsForEachEntry(const char* path, const std::function<void(std::string_view)>& each) {
  DIR* stream = ::opendir(path);
  if (stream == nullptr) return -1;
  while (struct dirent* entry = ::readdir(stream)) each(entry->d_name);
  ::closedir(stream);
  return 0;
}

bool OsRealPath(const char* path, std::string* real) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return false;
  *real = resolved;
  std::free(resolved);
  return true;
}

bool OsReadLink(const char* path, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      target->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string OsCurrentDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "";
  return buffer;
}

int OsReserve(int fd, int64_t offset, int64_t length) {
  OsForgetLooks();
#ifdef FALLOC_FL_KEEP_SIZE
  int result;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
  } while (result < 0 && errno == EINTR);
  if (result < 0 && errno == ENOSYS) errno = EOPNOTSUPP;
  return result;
#else
  (void)fd;
  (void)offset;
  (void)length;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int64_t OsFileSizeLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<int64_t>(limit.rlim_cur);
}

int64_t OsEndOf(int fd) { return ::lseek(fd, 0, SEEK_END); }

int OsSetOwner(int fd, unsigned owner, unsigned group) {
  OsForgetLooks();
  return ::fchown(fd, owner, group);
}

int OsSetTimes(int fd, int64_t accessed_ns, int64_t modified_ns) {
  OsForgetLooks();
  struct timespec times[2] = {Timespec(accessed_ns), Timespec(modified_ns)};
  return ::futimens(fd, times);
}

int OsLock(int fd) {
  struct flock lock = WholeFile(F_WRLCK);
  return ::fcntl(fd, F_SETLK, &lock);
}

bool OsLockedElsewhere(int fd, long* holder) {
  struct flock probe = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return false;
  *holder = probe.l_pid;
  return true;
}

bool OsSyncCoversFileSystem() { return true; }

unsigned OsUser() { return ::geteuid(); }

bool OsMayGiveAnyOwner() { return ::geteuid() == 0; }

std::string OsUserName(unsigned user) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_name == nullptr) {
    return "";
  }
  return found->pw_name;
}

// The entry guards are locks on the directory itself, which stays whatever
// happens to the entry: each entry number has its own range of 2^32 bytes,
// far past any data, where the holder keeps a shared lock of as many bytes
// as its process number, so that a prober learns the holder from the
// length. Shared locks do not exclude one another, so the test and the take
// are made while the directory's flock is held, by everyone, for a moment.
// The locks are of the open file description (F_OFD_SETLK): closing another
// descriptor of the directory, as reading or syncing it does, leaves them.
namespace {

struct EntryGuards {
  std::map<std::pair<uint64_t, uint64_t>, int> directories;  // open, by device and id
  std::set<OsEntryKey> held;
};

EntryGuards& Guards() {
  static EntryGuards guards;
  return guards;
}

constexpr off_t kEntryRange = off_t{1} << 32;

struct flock EntryRange(short type, uint32_t entry, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(entry & 0x3FFFFFFFu) * kEntryRange;
  lock.l_len = length;
  return lock;
}

// The directory's flock, tried for a few seconds: others hold it only while
// they test and take a guard.
bool HoldDirectory(int fd) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  errno = EAGAIN;
  return false;
}

// The directory of `key`, opened once.
int GuardDirectory(const char* directory_path, const OsEntryKey& key) {
  EntryGuards& guards = Guards();
  auto found = guards.directories.find({key.device, key.directory});
  if (found != guards.directories.end()) return found->second;
  int fd = OsOpenUninjected(directory_path, kOsRead | kOsDirectory);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != key.device ||
      static_cast<uint64_t>(st.st_ino) != key.directory) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  guards.directories.emplace(std::make_pair(key.device, key.directory), fd);
  return fd;
}

}  // namespace

int OsTakeEntryGuards(const char* directory_path, const std::vector<OsEntryKey>& keys,
                      size_t* refused, long* holder) {
  OsForgetLooks();
  *refused = 0;
  *holder = 0;
  EntryGuards& guards = Guards();
  if (keys.empty()) return 0;
#ifdef F_OFD_SETLK
  const int fd = GuardDirectory(directory_path, keys[0]);
  if (fd < 0 || !HoldDirectory(fd)) return -1;
  // The usual case: no other process guards anything of the directory, and
  // no guard needs a test of its own.
  struct flock any = EntryRange(F_WRLCK, 0, 0);
  int result = ::fcntl(fd, F_OFD_GETLK, &any);
  const bool others = result != 0 || any.l_type != F_UNLCK;
  result = 0;
  // Highest range first: the kernel keeps a holder's locks in order and
  // looks for a new one's place from the lowest, so each new lowest one
  // finds its place at once (in rising order each would pass all before).
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return EntryRange(F_RDLCK, keys[a].entry, 1).l_start >
           EntryRange(F_RDLCK, keys[b].entry, 1).l_start;
  });
  for (size_t i : order) {
    if (result != 0) break;
    if (guards.held.count(keys[i]) != 0) continue;
    struct flock probe = EntryRange(F_WRLCK, keys[i].entry, kEntryRange);
    if (others && ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
      *refused = i;
      *holder = static_cast<long>(probe.l_len);
      errno = EAGAIN;
      result = -1;
      break;
    }
    struct flock mark = EntryRange(F_RDLCK, keys[i].entry, static_cast<off_t>(::getpid()));
    result = ::fcntl(fd, F_OFD_SETLK, &mark);
    if (result == 0) {
      guards.held.insert(keys[i]);
    } else {
      *refused = i;
    }
  }
  const int error = errno;
  ::flock(fd, LOCK_UN);
  errno = error;
  return result;
#else
  // A host without locks of open file descriptions offers no entry guard.
  (void)directory_path;
  for (const OsEntryKey& key : keys) guards.held.insert(key);
  return 0;
#endif
}

void OsReleaseEntryGuards() {
  EntryGuards& guards = Guards();
  for (const auto& [directory, fd] : guards.directories) ::close(fd);
  guards.directories.clear();
  guards.held.clear();
}

long OsProcessId() { return static_cast<long>(::getpid()); }

bool OsLocalTime(int64_t seconds, std::tm* local) {
  const time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, local) != nullptr;
}

void OsSetEnvironment(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

void OsKillProcess() {
  ::kill(::getpid(), SIGKILL);
  std::abort();
}

namespace os_host {

int Open(const char* path, unsigned flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path, PosixFlags(flags), static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Fsync(int fd) { return ::fsync(fd); }

int Rename(const char* from, const char* to) { return ::rename(from, to); }

int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // A file system without the flag: a second name, which fails where `to`
  // exists, and the first one removed.
  if (::link(from, to) != 0) return -1;
  return ::unlink(from);
}

int Unlink(const char* path) { return ::unlink(path); }

int Truncate(const char* path, int64_t length) {
  return ::truncate(path, static_cast<off_t>(length));
}

int Resize(int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

int SetMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

int64_t Position(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

int64_t ReadOnce(int fd, char* buffer, size_t size) { return ::read(fd, buffer, size); }

int64_t ReadOnceAt(int fd, char* buffer, size_t size, int64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

int64_t WriteOnce(int fd, const char* bytes, size_t size) { return ::write(fd, bytes, size); }

int64_t WriteOnceAt(int fd, const char* bytes, size_t size, int64_t offset) {
  return ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
}

void WaitWritable(int fd, int ms) {
  pollfd p{fd, POLLOUT, 0};
  ::poll(&p, 1, ms);
}

int Close(int fd) { return ::close(fd); }

int Link(const char* existing, const char* new_name) { return ::link(existing, new_name); }

int SyncFileSystem(int fd) { return ::syncfs(fd); }

}  // namespace os_host

}  // namespace dlcount
