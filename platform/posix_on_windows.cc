// The POSIX calls of posix_on_windows.h on the wide-character Win32 calls.
#include "platform/posix_on_windows.h"

#undef stat
#undef fstat
#undef lstat
#undef open
#undef unlink
#undef rename
#undef link
#undef symlink
#undef access
#undef chmod
#undef mkdir
#undef rmdir
#undef chdir
#undef getcwd
#undef realpath
#undef truncate
#undef fcntl
#undef opendir
#undef readdir
#undef closedir
#undef DIR
#undef dirent
#undef dev_t
#undef ino_t

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Binary descriptors everywhere: the program writes its bytes as they are,
// on Windows too.
const bool binary_streams = [] {
  // _fmode is the default for descriptors opened later; 0, 1 and 2 are open already and need their
  // own calls.
  _fmode = _O_BINARY;
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  return true;
}();

int Fail(DWORD error) {
  errno = ErrnoForWin32(error);
  return -1;
}

// Call it straight after the failing function, since another Win32 call in between may replace the
// last error.
int FailLast() { return Fail(GetLastError()); }

// The descriptor keeps owning the handle, so callers must not close it.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

timespec TimespecOf(LARGE_INTEGER t) {
  // 100 ns units since 1601 to seconds since 1970.
  constexpr int64_t kEpochOffset = 116444736000000000LL;
  int64_t units = t.QuadPart - kEpochOffset;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(units / 10000000);
  ts.tv_nsec = static_cast<long>((units % 10000000) * 100);
  // Division rounds towards zero, so times before 1970 leave a negative remainder. One unit before
  // 1970 gives 0 s and -100 ns, which becomes -1 s and 999999900 ns.
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

// The reverse of TimespecOf. Anything below 100 ns is cut off: 1 s and 250 ns become 10000002
// units after 1970.
LARGE_INTEGER FiletimeOf(const timespec& ts) {
  LARGE_INTEGER t;
  t.QuadPart = static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + 116444736000000000LL;
  return t;
}

int StatHandle(HANDLE h, struct dlcount_stat* st) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return FailLast();
  *st = {};
  st->st_dev = info.dwVolumeSerialNumber;
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low 5
  // give 4294967301.
  st->st_ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  st->st_nlink = info.nNumberOfLinks;
  st->st_uid = st->st_gid = kWindowsUser;
  st->st_size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Permissions are made up from the attributes: a read-only file shows 0444, another file 0644. A
  // directory keeps 0755, as the read-only attribute does not stop changes inside it.
  st->st_mode = static_cast<unsigned short>((directory ? _S_IFDIR | 0755 : _S_IFREG | 0644) &
                                            (read_only && !directory ? ~0222 : ~0));
  FILE_BASIC_INFO basic{};
  // Only this query knows the change time. If it fails, the last write time stands in for all
  // three.
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    st->st_atim = TimespecOf(basic.LastAccessTime);
    st->st_mtim = TimespecOf(basic.LastWriteTime);
    st->st_ctim = TimespecOf(basic.ChangeTime);
  } else {
    LARGE_INTEGER t;
    t.LowPart = info.ftLastWriteTime.dwLowDateTime;
    t.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
    st->st_mtim = st->st_ctim = st->st_atim = TimespecOf(t);
  }
  return 0;
}

// Lets others read, write, rename or delete a file while it is open here, as POSIX programs
// expect.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens for looking only: attributes, identity, times.
HANDLE OpenToLook(const std::wstring& path) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring FullPath(const std::wstring& path) {
  // With no buffer the call returns the size including the terminator, and the second call the
  // length without it. For C:\a that is 5 and then 4, so the final resize drops the extra
  // character.
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A lock on one byte far past the data: it guards the file against a second
// locker without keeping anyone from its bytes.
OVERLAPPED LockPlace() {
  OVERLAPPED place{};
  place.Offset = 0;
  // The high half puts the byte at offset 2^62.
  place.OffsetHigh = 0x40000000;
  return place;
}

// How long a replace waits for another program to let go of the file.
constexpr int kSharingRetries = 50;
// With 50 waits of 100 ms, dlcount_rename gives up after 51 tries and about 5 seconds of waiting.
constexpr DWORD kSharingRetryMs = 100;

}  // namespace

std::wstring WidenCp437(const char* bytes) {
  int length = static_cast<int>(std::strlen(bytes));
  // Handled apart, because MultiByteToWideChar treats a length of 0 as an error.
  if (length == 0) return std::wstring();
  // The first call only measures and the second fills. With an explicit length neither counts a
  // terminator; the string brings its own.
  int size = MultiByteToWideChar(437, 0, bytes, length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(437, 0, bytes, length, wide.data(), size);
  return wide;
}

std::string NarrowCp437(const wchar_t* wide) {
  int length = static_cast<int>(std::wcslen(wide));
  if (length == 0) return std::string();
  // Measured and then filled, as in WidenCp437, and empty text is kept away from the call for the
  // same reason.
  int size = WideCharToMultiByte(437, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(437, 0, wide, length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// Several Win32 errors share one errno, so the original cannot be recovered from the result. Codes
// not listed become EIO.
int ErrnoForWin32(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    // A malformed name cannot belong to an existing file, so it is reported like a missing one.
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_LOCK_FAILED:
      return EAGAIN;
    default:
      return EIO;
  }
}

int dlcount_open(const char* path, int flags, ...) {
  std::wstring wide = WidenCp437(path);
  DWORD access = 0;
  switch (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_WRONLY:
      access = GENERIC_WRITE;
      break;
    case _O_RDWR:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    // _O_RDONLY is zero and has no bit to test, so reading is what remains when neither other mode
    // is set.
    default:
      access = GENERIC_READ;
  }
  DWORD disposition = OPEN_EXISTING;
  // The combinations are tested before the single flags; otherwise _O_CREAT alone would match
  // first and lose the meaning of _O_EXCL or _O_TRUNC.
  if ((flags & _O_CREAT) && (flags & _O_EXCL)) {
    disposition = CREATE_NEW;
  } else if ((flags & _O_CREAT) && (flags & _O_TRUNC)) {
    disposition = CREATE_ALWAYS;
  } else if (flags & _O_CREAT) {
    disposition = OPEN_ALWAYS;
  } else if (flags & _O_TRUNC) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (flags & O_DIRECTORY) {
    attributes = FILE_FLAG_BACKUP_SEMANTICS;
    // The flag above lets CreateFileW open directories but does not refuse plain files, so that is
    // checked here. Through ErrnoForWin32 the failure becomes ENOENT.
    if (!IsDirectory(wide)) return Fail(ERROR_DIRECTORY);
  }
  // The mode argument may be read only with _O_CREAT, since callers may leave it out otherwise. A
  // mode of 0444 makes the new file read-only; 0644 does not.
  if (flags & _O_CREAT) {
    va_list args;
    va_start(args, flags);
    int mode = va_arg(args, int);
    va_end(args);
    if ((mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  }
  HANDLE h =
      CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // CreateFileW answers a plain open of a directory with access denied, so the path is looked at
    // again to tell EISDIR from a real refusal. The error was saved first because IsDirectory may
    // change it.
    if (error == ERROR_ACCESS_DENIED && !(flags & O_DIRECTORY) && IsDirectory(wide)) {
      errno = EISDIR;
      return -1;
    }
    return Fail(error);
  }
  // Creating and truncating are done by now; the runtime needs only the access mode, appending and
  // binary.
  int crt_flags = _O_BINARY | (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR | _O_APPEND));
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags);
  // On success the descriptor owns the handle and closes it. On failure nobody does, so it is
  // closed here.
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

int dlcount_stat(const char* path, struct dlcount_stat* st) {
  HANDLE h = OpenToLook(WidenCp437(path));
  if (h == INVALID_HANDLE_VALUE) return FailLast();
  // errno is set inside StatHandle, before CloseHandle can disturb the last error.
  int result = StatHandle(h, st);
  CloseHandle(h);
  return result;
}

int dlcount_fstat(int fd, struct dlcount_stat* st) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  DWORD type = GetFileType(h);
  // Consoles and pipes have no file information to ask for, so only a type and one link are filled
  // in and the rest stays zero.
  if (type != FILE_TYPE_DISK) {
    *st = {};
    st->st_mode = type == FILE_TYPE_CHAR ? _S_IFCHR : _S_IFIFO;
    st->st_nlink = 1;
    return 0;
  }
  return StatHandle(h, st);
}

int dlcount_unlink(const char* path) {
  std::wstring wide = WidenCp437(path);
  if (DeleteFileW(wide.c_str())) return 0;
  DWORD error = GetLastError();
  // DeleteFileW reports a directory as access denied; EISDIR keeps that apart from a file that may
  // not be deleted.
  if (error == ERROR_ACCESS_DENIED && IsDirectory(wide)) {
    errno = EISDIR;
    return -1;
  }
  return Fail(error);
}

int dlcount_rename(const char* from, const char* to) {
  std::wstring wide_from = FullPath(WidenCp437(from));
  std::wstring wide_to = FullPath(WidenCp437(to));
  DWORD to_attributes = GetFileAttributesW(wide_to.c_str());
  // ReplaceFileW needs an existing file to replace, so a missing target or a directory goes to the
  // plain move.
  if (to_attributes == INVALID_FILE_ATTRIBUTES || (to_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return FailLast();
  }
  // Over an existing file: another program may hold it open for a moment.
  // ReplaceFileW also refuses a replacement that this process holds open
  // under another name (a scratch file's second name); a plain move, which
  // replaces the name as atomically, takes that one.
  for (int attempt = 0;; ++attempt) {
    if (ReplaceFileW(wide_to.c_str(), wide_from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
      return 0;
    }
    // Kept before the move below overwrites it: this error, not the move's, decides on waiting and
    // is what the caller gets.
    DWORD error = GetLastError();
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    if (!busy || attempt >= kSharingRetries) return Fail(error);
    Sleep(kSharingRetryMs);
  }
}

int dlcount_link(const char* existing, const char* new_name) {
  // CreateHardLinkW takes the new name first, the reverse of link().
  if (CreateHardLinkW(WidenCp437(new_name).c_str(), WidenCp437(existing).c_str(), nullptr))
    return 0;
  return FailLast();
}

int dlcount_symlink(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}

int dlcount_access(const char* path, int mode) {
  DWORD attributes = GetFileAttributesW(WidenCp437(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast();
  // Only a write check can fail on an existing path, and never for a directory, in line with the
  // modes StatHandle reports.
  if ((mode & W_OK) && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int dlcount_chmod(const char* path, int mode) {
  std::wstring wide = WidenCp437(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast();
  // Only the owner's write bit counts: 0644 clears the read-only attribute, 0444 sets it, and the
  // other attributes are kept.
  if (mode & 0200) {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (!SetFileAttributesW(wide.c_str(), attributes)) return FailLast();
  return 0;
}

int dlcount_mkdir(const char* path, int) {
  if (CreateDirectoryW(WidenCp437(path).c_str(), nullptr)) return 0;
  return FailLast();
}

int dlcount_rmdir(const char* path) {
  if (RemoveDirectoryW(WidenCp437(path).c_str())) return 0;
  return FailLast();
}

int dlcount_chdir(const char* path) {
  if (SetCurrentDirectoryW(WidenCp437(path).c_str())) return 0;
  return FailLast();
}

char* dlcount_getcwd(char* buffer, size_t size) {
  wchar_t wide[MAX_PATH * 4];
  DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, wide);
  // When the buffer is too small, the call returns the size it needs, so a length at or above the
  // buffer's is a failure too.
  if (length == 0 || length >= MAX_PATH * 4) {
    FailLast();
    return nullptr;
  }
  std::string bytes = NarrowCp437(wide);
  // The caller frees this copy with free().
  if (buffer == nullptr) return _strdup(bytes.c_str());
  if (bytes.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
  return buffer;
}

char* dlcount_realpath(const char* path, char* resolved) {
  std::wstring wide = WidenCp437(path);
  // GetFullPathNameW works on the text alone and accepts paths that do not exist, so existence is
  // checked first.
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    FailLast();
    return nullptr;
  }
  std::string bytes = NarrowCp437(FullPath(wide).c_str());
  if (resolved == nullptr) return _strdup(bytes.c_str());
  std::strncpy(resolved, bytes.c_str(), MAX_PATH);
  return resolved;
}

int dlcount_truncate(const char* path, int64_t length) {
  // Opened without _O_TRUNC, so the bytes below the new length survive.
  int fd = dlcount_open(path, _O_WRONLY);
  if (fd < 0) return -1;
  int result = _chsize_s(fd, length) == 0 ? 0 : -1;
  _close(fd);
  return result;
}

namespace {

// Windows tells no lock's holder: the holder also locks, shared, the bytes
// after the lock's own whose bits make its process number, where another
// process can find them by trying each.
constexpr int kPidBits = 31;

// Bit 0 lies one byte after the lock's own. Process 20 is binary 10100, so bits 2 and 4 are held,
// at 3 and 5 bytes past the lock.
OVERLAPPED PidBitPlace(int bit) {
  OVERLAPPED place = LockPlace();
  place.Offset = static_cast<DWORD>(1 + bit);
  return place;
}

bool TryLock(HANDLE h, OVERLAPPED place, DWORD flags) {
  // Never waits, and lets go at once what it gets, so a probe leaves no lock behind.
  if (!LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) return false;
  UnlockFileEx(h, 0, 1, 0, &place);
  return true;
}

void LockPidBits(HANDLE h, bool lock) {
  const DWORD pid = GetCurrentProcessId();
  for (int bit = 0; bit < kPidBits; ++bit) {
    // A zero bit is shown by leaving its byte unlocked.
    if ((pid >> bit & 1) == 0) continue;
    OVERLAPPED place = PidBitPlace(bit);
    // Waits out a prober's moment on the byte.
    if (lock)
      LockFileEx(h, 0, 0, 1, 0, &place);
    else
      UnlockFileEx(h, 0, 1, 0, &place);
  }
}

// The holder's process number; 0 while it has not locked its bits yet.
int LockHolder(HANDLE h) {
  int pid = 0;
  for (int bit = 0; bit < kPidBits; ++bit) {
    // The holder's shared lock refuses an exclusive one, so a failed try means that the bit is
    // set.
    if (!TryLock(h, PidBitPlace(bit), LOCKFILE_EXCLUSIVE_LOCK)) pid |= 1 << bit;
  }
  return pid;
}

}  // namespace

int dlcount_fcntl(int fd, int command, struct flock* lock) {
  HANDLE h = HandleOf(fd);
  OVERLAPPED place = LockPlace();
  if (command == F_SETLK) {
    if (lock->l_type == F_UNLCK) {
      // The bits go before the lock itself. The other way round, a new holder could add its bits
      // while the old ones remain, and the two numbers would mix.
      LockPidBits(h, false);
      return UnlockFileEx(h, 0, 1, 0, &place) ? 0 : FailLast();
    }
    // Any type but F_UNLCK asks for the exclusive lock. The range in `lock` is not read: one byte
    // stands for the whole file.
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
      LockPidBits(h, true);
      return 0;
    }
    errno = EAGAIN;
    return -1;
  }
  if (command == F_GETLK) {
    // Free when it can be taken now; then it is let go at once.
    if (TryLock(h, place, LOCKFILE_EXCLUSIVE_LOCK)) {
      lock->l_type = F_UNLCK;
    } else {
      lock->l_type = F_WRLCK;
      lock->l_pid = LockHolder(h);
    }
    return 0;
  }
  errno = EINVAL;
  return -1;
}

int fsync(int fd) {
  if (FlushFileBuffers(HandleOf(fd))) return 0;
  DWORD error = GetLastError();
  // A directory or a read-only handle has nothing of its own to write out.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE) return 0;
  return Fail(error);
}

int syncfs(int fd) { return fsync(fd); }

int fchmod(int, int) { return 0; }

// Nothing to change: StatHandle gives every file the same owner and group.
int fchown(int, int, int) { return 0; }

// times[0] is the access time and times[1] the write time; the null argument leaves the creation
// time alone.
int futimens(int fd, const struct timespec times[2]) {
  LARGE_INTEGER access = FiletimeOf(times[0]);
  LARGE_INTEGER write = FiletimeOf(times[1]);
  FILETIME a{access.LowPart, static_cast<DWORD>(access.HighPart)};
  FILETIME w{write.LowPart, static_cast<DWORD>(write.HighPart)};
  return SetFileTime(HandleOf(fd), nullptr, &a, &w) ? 0 : FailLast();
}

int64_t pread(int fd, void* buffer, size_t size, int64_t offset) {
  OVERLAPPED at{};
  // The 64-bit offset travels in two halves: 4294967312 becomes low 16 and high 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(size), &got, &at)) return got;
  DWORD error = GetLastError();
  // Reading at or past the end counts as an error here, while POSIX callers such as OsReadAt
  // expect 0.
  if (error == ERROR_HANDLE_EOF) return 0;
  return Fail(error);
}

int64_t pwrite(int fd, const void* buffer, size_t size, int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD put = 0;
  if (WriteFile(HandleOf(fd), buffer, static_cast<DWORD>(size), &put, &at)) return put;
  return FailLast();
}

int setenv(const char* name, const char* value, int overwrite) {
  // An existing value is kept unless `overwrite` is set, and that counts as success.
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// _putenv_s removes a variable when given an empty value.
int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

char* mkdtemp(char* pattern) {
  size_t length = std::strlen(pattern);
  if (length < 6) {
    errno = EINVAL;
    return nullptr;
  }
  // Seeded with the process number and kept between calls, so that processes and repeated calls
  // start from different names.
  static unsigned counter = GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned n = counter++ * 2654435761u + GetTickCount();
    // Overwrites the last six characters in place, whatever they are, so `pattern` must be
    // writable. n = 37 gives "bbaaaa": 37 % 36 is 1, then 1, then zeros.
    for (size_t i = length - 6; i < length; ++i) {
      pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[n % 36];
      n /= 36;
    }
    if (CreateDirectoryW(WidenCp437(pattern).c_str(), nullptr)) return pattern;
    // Only a name already taken is worth another try. After 100 of those the last error is still
    // that one, and the caller gets EEXIST.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  FailLast();
  return nullptr;
}

int kill(int pid, int signal_number) {
  // Only the process itself can be ended; another number fails with EPERM. SIGTERM, 15, gives exit
  // code 143.
  if (pid != static_cast<int>(GetCurrentProcessId())) {
    errno = EPERM;
    return -1;
  }
  // As a shell reports a process killed by that signal.
  TerminateProcess(GetCurrentProcess(), 128 + signal_number);
  return 0;
}

struct tm* localtime_r(const time_t* time, struct tm* result) {
  // localtime_s takes the result first and returns 0 on success.
  return localtime_s(result, time) == 0 ? result : nullptr;
}

// Holds one entry read ahead: FindFirstFileW already delivers the first, and `have` tells whether
// `data` is still to be handed out.
struct dlcount_dir {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool have = false;
  dlcount_dirent entry{};
};

dlcount_dir* dlcount_opendir(const char* path) {
  std::wstring pattern = WidenCp437(path);
  if (!IsDirectory(pattern)) {
    // IsDirectory also says no to a missing path, so a second look separates ENOENT from ENOTDIR.
    errno = GetFileAttributesW(pattern.c_str()) == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR;
    return nullptr;
  }
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  auto* dir = new dlcount_dir;
  dir->find = FindFirstFileW(pattern.c_str(), &dir->data);
  if (dir->find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Finding nothing is an empty directory, not a failure: `have` stays false and the first
    // dlcount_readdir returns null.
    if (error != ERROR_FILE_NOT_FOUND) {
      delete dir;
      Fail(error);
      return nullptr;
    }
  } else {
    dir->have = true;
  }
  return dir;
}

dlcount_dirent* dlcount_readdir(dlcount_dir* dir) {
  if (!dir->have) return nullptr;
  std::string name = NarrowCp437(dir->data.cFileName);
  // The last byte is never written and stays zero from the start, so a cut name still ends
  // properly. strncpy fills up with zeros, clearing a longer name from before.
  std::strncpy(dir->entry.d_name, name.c_str(), sizeof dir->entry.d_name - 1);
  // Reads ahead only after the name is copied, as this overwrites `data`. The returned entry lives
  // in `dir` and lasts until the next call or dlcount_closedir.
  dir->have = FindNextFileW(dir->find, &dir->data) != 0;
  return &dir->entry;
}

int dlcount_closedir(dlcount_dir* dir) {
  // An empty directory may have left no search handle to close.
  if (dir->find != INVALID_HANDLE_VALUE) FindClose(dir->find);
  delete dir;
  return 0;
}
