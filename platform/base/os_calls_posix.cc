// The file calls of os_calls.h on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

int OsStat(const char* path, OsFileInfo* info) {
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  Fill(st, info);
  return 0;
}

int OsLstat(const char* path, OsFileInfo* info) {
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

std::string OsCurrentDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "";
  return buffer;
}

int64_t OsEndOf(int fd) { return ::lseek(fd, 0, SEEK_END); }

int OsSetOwner(int fd, unsigned owner, unsigned group) { return ::fchown(fd, owner, group); }

int OsSetTimes(int fd, int64_t accessed_ns, int64_t modified_ns) {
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
