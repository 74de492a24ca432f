// The file calls of os_calls.h on the wide-character Win32 calls. Paths are
// code page 437 bytes, as the configuration holds them; they become UTF-16
// here. Descriptors are the C runtime's, always in binary mode.
//   - Files are opened shared for reading, writing and deleting.
//   - A rename over an existing file is ReplaceFileW (a sharing violation is
//     retried for a few seconds), onto a new name MoveFileExW; a second name
//     is CreateHardLinkW; a sync is FlushFileBuffers.
//   - A stat gives the volume serial number and file index as device and
//     file id, and the times to 100 ns.
//   - The run's lock is a LockFileEx lock on one byte past any real data, so
//     that it never keeps a reader out; the holder's process number is in
//     shared locks on the bytes after it.
//   - An entry guard is a named file mapping, whose name is its key and
//     which holds its maker's process number.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/base/os_calls.h"
#include "platform/base/os_host.h"

namespace dlcount {

namespace {

// Binary descriptors everywhere: the program writes its bytes as they are,
// on Windows too.
const bool binary_streams = [] {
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

int FailLast() { return Fail(GetLastError()); }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// 100 ns units since 1601, and ns since 1970.
constexpr int64_t kEpochOffset = 116444736000000000LL;

int64_t NanosecondsOf(LARGE_INTEGER t) { return (t.QuadPart - kEpochOffset) * 100; }

FILETIME FiletimeOf(int64_t ns) {
  ULARGE_INTEGER t;
  t.QuadPart = static_cast<uint64_t>(ns / 100 + kEpochOffset);
  return FILETIME{t.LowPart, t.HighPart};
}

// Every file is the one user's, who may not give files away.
constexpr unsigned kWindowsUser = 1;

int StatHandle(HANDLE h, OsFileInfo* info) {
  BY_HANDLE_FILE_INFORMATION file{};
  if (!GetFileInformationByHandle(h, &file)) return FailLast();
  *info = OsFileInfo();
  info->device = file.dwVolumeSerialNumber;
  info->file_id = (static_cast<uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
  info->links = file.nNumberOfLinks;
  info->owner = info->group = kWindowsUser;
  info->size = (static_cast<int64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
  const bool directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool read_only = (file.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->kind = directory ? OsFileKind::kDirectory : OsFileKind::kRegular;
  info->mode = directory ? 0755 : read_only ? 0444 : 0644;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    info->accessed_ns = NanosecondsOf(basic.LastAccessTime);
    info->modified_ns = NanosecondsOf(basic.LastWriteTime);
    info->changed_ns = NanosecondsOf(basic.ChangeTime);
  } else {
    LARGE_INTEGER t;
    t.LowPart = file.ftLastWriteTime.dwLowDateTime;
    t.HighPart = static_cast<LONG>(file.ftLastWriteTime.dwHighDateTime);
    info->modified_ns = info->changed_ns = info->accessed_ns = NanosecondsOf(t);
  }
  return 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens for looking only: attributes, identity, times.
HANDLE OpenToLook(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring FullPath(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A lock on one byte far past the data: it guards the file against a second
// locker without keeping anyone from its bytes.
OVERLAPPED LockPlace() {
  OVERLAPPED place{};
  place.Offset = 0;
  place.OffsetHigh = 0x40000000;
  return place;
}

// How long a replace waits for another program to let go of the file.
constexpr int kSharingRetries = 50;
constexpr DWORD kSharingRetryMs = 100;

OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

std::wstring WidenCp437(std::string_view bytes) {
  int length = static_cast<int>(bytes.size());
  if (length == 0) return std::wstring();
  int size = MultiByteToWideChar(437, 0, bytes.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(437, 0, bytes.data(), length, wide.data(), size);
  return wide;
}

std::string NarrowCp437(std::wstring_view wide) {
  int length = static_cast<int>(wide.size());
  if (length == 0) return std::string();
  // No best fit: a character the page lacks becomes '?', which no file name
  // has, and never a look-alike that may name another file.
  int size = WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                 nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, wide.data(), length, bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

int ErrnoForWin32(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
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

int os_host::Open(const char* path, unsigned flags, unsigned mode) {
  std::wstring wide = WidenCp437(path);
  DWORD access = GENERIC_READ;
  int crt_flags = _O_BINARY | _O_RDONLY;
  if ((flags & 3) == kOsWrite) {
    access = GENERIC_WRITE;
    crt_flags = _O_BINARY | _O_WRONLY;
  } else if ((flags & 3) == kOsReadWrite) {
    access = GENERIC_READ | GENERIC_WRITE;
    crt_flags = _O_BINARY | _O_RDWR;
  }
  if (flags & kOsAppend) {
    crt_flags |= _O_APPEND;
    // Appending without the right to write data: each write lands at the
    // end as one step, as O_APPEND's do, and never over what another
    // appender (the board) put there after the C runtime found the end.
    // Resizing and flushing open the file again for writing.
    if ((flags & 3) == kOsWrite) {
      access = FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_READ_ATTRIBUTES |
               READ_CONTROL | SYNCHRONIZE;
    }
  }
  DWORD disposition = OPEN_EXISTING;
  if ((flags & kOsCreate) && (flags & kOsExclusive)) {
    disposition = CREATE_NEW;
  } else if ((flags & kOsCreate) && (flags & kOsTruncate)) {
    disposition = CREATE_ALWAYS;
  } else if (flags & kOsCreate) {
    disposition = OPEN_ALWAYS;
  } else if (flags & kOsTruncate) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (flags & kOsDirectory) {
    attributes = FILE_FLAG_BACKUP_SEMANTICS;
    if (!IsDirectory(wide)) return Fail(ERROR_DIRECTORY);
  }
  if ((flags & kOsCreate) && (mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (flags & kOsNoFollow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h =
      CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && !(flags & kOsDirectory) && IsDirectory(wide)) {
      errno = EISDIR;
      return -1;
    }
    return Fail(error);
  }
  BY_HANDLE_FILE_INFORMATION opened{};
  if ((flags & kOsNoFollow) && GetFileInformationByHandle(h, &opened) &&
      (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    errno = ELOOP;
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

namespace {

// The file of `h` opened again with the right to write its data, or
// INVALID_HANDLE_VALUE (a file that may not be written).
HANDLE Writable(HANDLE h) { return ReOpenFile(h, GENERIC_WRITE, kShareAll, 0); }

// Flushes the file of `h` through a handle that may write, opened again for
// that: 0, or -1 with errno; 1 when the file may not be written.
int FlushThroughWritable(HANDLE h) {
  HANDLE writable = Writable(h);
  if (writable == INVALID_HANDLE_VALUE) return 1;
  const bool flushed = FlushFileBuffers(writable);
  const DWORD error = GetLastError();
  CloseHandle(writable);
  return flushed ? 0 : Fail(error);
}

}  // namespace

int os_host::Fsync(int fd) {
  if (FlushFileBuffers(HandleOf(fd))) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    // An appending handle flushes through one that may write; a directory
    // or a read-only file has nothing of its own to write out.
    const int flushed = FlushThroughWritable(HandleOf(fd));
    return flushed == 1 ? 0 : flushed;
  }
  if (error == ERROR_INVALID_HANDLE) return 0;
  return Fail(error);
}

int os_host::Rename(const char* from, const char* to) {
  std::wstring wide_from = FullPath(WidenCp437(from));
  std::wstring wide_to = FullPath(WidenCp437(to));
  DWORD to_attributes = GetFileAttributesW(wide_to.c_str());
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
    DWORD error = GetLastError();
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    if (!busy || attempt >= kSharingRetries) return Fail(error);
    Sleep(kSharingRetryMs);
  }
}

int os_host::RenameNoReplace(const char* from, const char* to) {
  std::wstring wide_from = FullPath(WidenCp437(from));
  std::wstring wide_to = FullPath(WidenCp437(to));
  // A file another program holds open cannot be renamed: it may let go in a
  // moment, as a board that appends a record does.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0)) return 0;
    DWORD error = GetLastError();
    bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!busy || attempt >= kSharingRetries) return Fail(error);
    Sleep(kSharingRetryMs);
  }
}

int os_host::Unlink(const char* path) {
  std::wstring wide = WidenCp437(path);
  if (DeleteFileW(wide.c_str())) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && IsDirectory(wide)) {
    errno = EISDIR;
    return -1;
  }
  return Fail(error);
}

int os_host::Stat(const char* path, OsFileInfo* info) {
  HANDLE h = OpenToLook(WidenCp437(path));
  if (h == INVALID_HANDLE_VALUE) return FailLast();
  int result = StatHandle(h, info);
  CloseHandle(h);
  return result;
}

// The program makes no symbolic links, and follows those it finds.
int os_host::Lstat(const char* path, OsFileInfo* info) { return os_host::Stat(path, info); }

int OsFstat(int fd, OsFileInfo* info) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *info = OsFileInfo();
    return 0;
  }
  return StatHandle(h, info);
}

int OsAccess(const char* path, unsigned how) {
  DWORD attributes = GetFileAttributesW(WidenCp437(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast();
  if ((how & kOsMayWrite) && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int OsForEachEntry(const char* path, const std::function<void(std::string_view)>& each) {
  std::wstring pattern = WidenCp437(path);
  if (!IsDirectory(pattern)) {
    errno = GetFileAttributesW(pattern.c_str()) == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR;
    return -1;
  }
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : Fail(error);
  }
  do {
    each(NarrowCp437(data.cFileName));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return 0;
}

bool OsRealPath(const char* path, std::string* real) {
  std::wstring wide = WidenCp437(path);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    FailLast();
    return false;
  }
  *real = NarrowCp437(FullPath(wide));
  return true;
}

bool OsReadLink(const char*, std::string*) {
  errno = EINVAL;
  return false;
}

std::string OsCurrentDirectory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring wide(size, L'\0');
  DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, wide.data());
  if (length == 0 || length >= size) {
    FailLast();
    return "";
  }
  wide.resize(length);
  return NarrowCp437(wide);
}

int os_host::Truncate(const char* path, int64_t length) {
  int fd = Open(path, kOsWrite, 0);
  if (fd < 0) return -1;
  int result = Resize(fd, length);
  _close(fd);
  return result;
}

int os_host::Resize(int fd, int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  HANDLE h = HandleOf(fd);
  if (SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return 0;
  if (GetLastError() != ERROR_ACCESS_DENIED) return FailLast();
  // An appending handle may not set the length: one that may write does.
  HANDLE writable = Writable(h);
  if (writable == INVALID_HANDLE_VALUE) return FailLast();
  const bool resized = SetFileInformationByHandle(writable, FileEndOfFileInfo, &end, sizeof end);
  const DWORD error = GetLastError();
  CloseHandle(writable);
  return resized ? 0 : Fail(error);
}

// Not done here: a record file then writes each record at once.
int OsReserve(int, int64_t, int64_t) {
  OsForgetLooks();
  errno = EOPNOTSUPP;
  return -1;
}

int64_t OsFileSizeLimit() { return -1; }

int64_t OsEndOf(int fd) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(HandleOf(fd), &size)) return FailLast();
  return size.QuadPart;
}

int os_host::SetMode(int, unsigned) { return 0; }

int OsSetOwner(int, unsigned, unsigned) { return 0; }

int OsSetTimes(int fd, int64_t accessed_ns, int64_t modified_ns) {
  OsForgetLooks();
  FILETIME accessed = FiletimeOf(accessed_ns);
  FILETIME modified = FiletimeOf(modified_ns);
  return SetFileTime(HandleOf(fd), nullptr, &accessed, &modified) ? 0 : FailLast();
}

namespace {

// Windows tells no lock's holder: the holder also locks, shared, the bytes
// after the lock's own whose bits make its process number, where another
// process can find them by trying each. Closing the handle lets go of all.
constexpr int kPidBits = 31;

OVERLAPPED PidBitPlace(int bit) {
  OVERLAPPED place = LockPlace();
  place.Offset = static_cast<DWORD>(1 + bit);
  return place;
}

bool TryLock(HANDLE h, OVERLAPPED place, DWORD flags) {
  if (!LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) return false;
  UnlockFileEx(h, 0, 1, 0, &place);
  return true;
}

void LockPidBits(HANDLE h) {
  const DWORD pid = GetCurrentProcessId();
  for (int bit = 0; bit < kPidBits; ++bit) {
    if ((pid >> bit & 1) == 0) continue;
    OVERLAPPED place = PidBitPlace(bit);
    // Waits out a prober's moment on the byte.
    LockFileEx(h, 0, 0, 1, 0, &place);
  }
}

// The holder's process number; 0 while it has not locked its bits yet.
long LockHolder(HANDLE h) {
  long pid = 0;
  for (int bit = 0; bit < kPidBits; ++bit) {
    if (!TryLock(h, PidBitPlace(bit), LOCKFILE_EXCLUSIVE_LOCK)) pid |= 1L << bit;
  }
  return pid;
}

}  // namespace

int OsLock(int fd) {
  OVERLAPPED place = LockPlace();
  HANDLE h = HandleOf(fd);
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
    LockPidBits(h);
    return 0;
  }
  errno = EAGAIN;
  return -1;
}

bool OsLockedElsewhere(int fd, long* holder) {
  // Free when it can be taken now; then it is let go at once.
  HANDLE h = HandleOf(fd);
  if (TryLock(h, LockPlace(), LOCKFILE_EXCLUSIVE_LOCK)) return false;
  *holder = LockHolder(h);
  return true;
}

// Windows writes out one file at a time: every file added is flushed.
bool OsSyncCoversFileSystem() { return false; }

unsigned OsUser() { return kWindowsUser; }

bool OsMayGiveAnyOwner() { return false; }

std::string OsUserName(unsigned) { return ""; }

namespace {

// The guards held, by key: each a named file mapping, which the system
// removes when the last handle to it is closed, at the latest when its
// process ends.
std::map<OsEntryKey, HANDLE>& HeldGuards() {
  static std::map<OsEntryKey, HANDLE> held;
  return held;
}

// Global names reach every session (a scheduled task's too); a user without
// the right to make global objects makes a session's own.
std::wstring GuardName(const char* space, const OsEntryKey& key) {
  char name[96];
  std::snprintf(name, sizeof name, "%s\\dlcount-guard-%llx-%llx-%lx", space,
                static_cast<unsigned long long>(key.device),
                static_cast<unsigned long long>(key.directory),
                static_cast<unsigned long>(key.entry));
  return WidenCp437(name);
}

// The process number a guard's mapping holds, 0 when it cannot be read.
long GuardHolder(HANDLE mapping) {
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD));
  if (view == nullptr) return 0;
  DWORD pid = 0;
  std::memcpy(&pid, view, sizeof pid);
  UnmapViewOfFile(view);
  return static_cast<long>(pid);
}

// Another process's guard in `space`, or null.
HANDLE OpenGuard(const char* space, const OsEntryKey& key) {
  return OpenFileMappingW(FILE_MAP_READ, FALSE, GuardName(space, key).c_str());
}

}  // namespace

namespace {

int TakeEntryGuard(const OsEntryKey& key, long* holder) {
  std::map<OsEntryKey, HANDLE>& held = HeldGuards();
  if (held.count(key) != 0) return 0;
  for (const char* space : {"Global", "Local"}) {
    if (HANDLE other = OpenGuard(space, key)) {
      *holder = GuardHolder(other);
      CloseHandle(other);
      errno = EAGAIN;
      return -1;
    }
  }
  HANDLE mapping = nullptr;
  for (const char* space : {"Global", "Local"}) {
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                 GuardName(space, key).c_str());
    if (mapping != nullptr || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (mapping == nullptr) return FailLast();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Made by another process between the look and the make.
    *holder = GuardHolder(mapping);
    CloseHandle(mapping);
    errno = EAGAIN;
    return -1;
  }
  if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
    const DWORD pid = GetCurrentProcessId();
    std::memcpy(view, &pid, sizeof pid);
    UnmapViewOfFile(view);
  }
  held.emplace(key, mapping);
  return 0;
}

}  // namespace

int OsTakeEntryGuards(const char*, const std::vector<OsEntryKey>& keys, size_t* refused,
                      long* holder) {
  OsForgetLooks();
  *holder = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    *refused = i;
    if (TakeEntryGuard(keys[i], holder) != 0) return -1;
  }
  return 0;
}

void OsReleaseEntryGuards() {
  for (const auto& [key, mapping] : HeldGuards()) CloseHandle(mapping);
  HeldGuards().clear();
}

long OsProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool OsLocalTime(int64_t seconds, std::tm* local) {
  const time_t t = static_cast<time_t>(seconds);
  return localtime_s(local, &t) == 0;
}

// Wide, as the environment is read (code page 437, not the ANSI page).
void OsSetEnvironment(const char* name, const char* value) {
  _wputenv_s(WidenCp437(name).c_str(), WidenCp437(value != nullptr ? value : "").c_str());
}

void OsKillProcess() {
  // As a shell reports a process killed by SIGKILL.
  TerminateProcess(GetCurrentProcess(), 128 + 9);
  std::abort();
}

namespace os_host {

int64_t ReadOnce(int fd, char* buffer, size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(size > 0x40000000 ? 0x40000000 : size));
}

int64_t ReadOnceAt(int fd, char* buffer, size_t size, int64_t offset) {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(size), &got, &at)) return got;
  DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  return Fail(error);
}

int64_t WriteOnce(int fd, const char* bytes, size_t size) {
  return _write(fd, bytes, static_cast<unsigned>(size > 0x40000000 ? 0x40000000 : size));
}

int64_t WriteOnceAt(int fd, const char* bytes, size_t size, int64_t offset) {
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  if (WriteFile(HandleOf(fd), bytes, static_cast<DWORD>(size), &put, &at)) return put;
  return FailLast();
}

// A descriptor is never non-blocking on Windows.
void WaitWritable(int, int ms) { Sleep(static_cast<DWORD>(ms)); }

int Close(int fd) { return _close(fd); }

int64_t Position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }

int Link(const char* existing, const char* new_name) {
  if (CreateHardLinkW(WidenCp437(new_name).c_str(), WidenCp437(existing).c_str(), nullptr)) {
    return 0;
  }
  return FailLast();
}

// Only a handle that may write can be flushed: the file is opened again for
// that. A file that may not be written has nothing of this run's to flush.
int SyncFileSystem(int fd) {
  const int flushed = FlushThroughWritable(HandleOf(fd));
  return flushed == 1 ? Fsync(fd) : flushed;
}

}  // namespace os_host

}  // namespace dlcount
