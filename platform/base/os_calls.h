// The host's file calls, for the platform layer only, in types of our own:
// os_calls_posix.cc makes them with the POSIX calls, os_calls_windows.cc with
// the wide-character Win32 calls (a path's bytes taken as code page 437;
// files opened shared for reading, writing and deleting), both beneath
// os_host.h. Results follow the POSIX calls: -1 (or false) with errno set.
//
// The calls a test can make fail ask InjectedFault() first; an injected
// fault makes the call fail with that errno exactly as the system would. The
// *Uninjected twins never ask, for the unwinding road, the terminal and test
// hooks, where a test's fault is not meant to land, and for the calls one
// host makes and another does not, so that a run counts alike on every host.
#ifndef DLCOUNT_PLATFORM_BASE_OS_CALLS_H_
#define DLCOUNT_PLATFORM_BASE_OS_CALLS_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dlcount {

// How OsOpen opens: one of kOsRead, kOsWrite, kOsReadWrite, with any of the
// rest. Descriptors are never inherited by a child process.
enum OsOpenFlags : unsigned {
  kOsRead = 0,
  kOsWrite = 1,
  kOsReadWrite = 2,
  kOsCreate = 1u << 2,
  kOsExclusive = 1u << 3,  // with kOsCreate: fails with EEXIST when the name exists
  kOsTruncate = 1u << 4,
  kOsAppend = 1u << 5,
  kOsDirectory = 1u << 6,    // only a directory, to sync it
  kOsNonBlocking = 1u << 7,  // a FIFO does not wait for a writer
  // A symbolic link (on Windows any reparse point) as the last component
  // fails with ELOOP instead of being followed.
  kOsNoFollow = 1u << 8,
};

// `mode` is for a new file: its permission bits (on Windows only whether the
// owner may write).
int OsOpen(const char* path, unsigned flags, unsigned mode = 0);
int OsOpenUninjected(const char* path, unsigned flags, unsigned mode = 0);

// Reads up to `size` bytes; retries EINTR. Returns the count, 0 at the end.
int64_t OsRead(int fd, char* buffer, size_t size);

// Reads up to `size` bytes at `offset`, looping over short reads until the
// end of the file. Returns the count, fewer than `size` only at the end.
int64_t OsReadAt(int fd, char* buffer, size_t size, int64_t offset);
int64_t OsReadAtUninjected(int fd, char* buffer, size_t size, int64_t offset);

// Full-write loops: every byte is written or the call fails. A write that
// makes no progress counts as ENOSPC; a descriptor that another program made
// non-blocking is waited on while full, for a few seconds at most.
bool OsWriteAll(int fd, const char* bytes, size_t size);
bool OsWriteAllAt(int fd, const char* bytes, size_t size, int64_t offset);
bool OsWriteAllUninjected(int fd, const char* bytes, size_t size);
bool OsWriteAllAtUninjected(int fd, const char* bytes, size_t size, int64_t offset);

// Waits until the file's bytes are on the disk (counted as a flush).
int OsFsync(int fd);
int OsFsyncUninjected(int fd);

// Closes `fd` in every case; returns -1 when the close (or an injected fault)
// reports an error.
int OsClose(int fd);
// Closes `fd`, ignoring errors; nothing is counted.
void OsCloseQuietly(int fd);

// Renames `from` to `to`, replacing a file there in one step. On Windows a
// file `to` that another program holds open without sharing its deletion is
// waited for a few seconds; a reader that shares it keeps the old bytes.
int OsRename(const char* from, const char* to);
int OsRenameUninjected(const char* from, const char* to);
int OsUnlink(const char* path);
int OsUnlinkUninjected(const char* path);

// Renames `from` to `to` only where `to` does not exist (EEXIST otherwise),
// in one step (counted as a rename). On Windows a file `from` that another
// program holds open is waited for a few seconds (EBUSY after that).
int OsRenameNoReplace(const char* from, const char* to);
int OsRenameNoReplaceUninjected(const char* from, const char* to);

// A second name for a file (counted as a rename).
int OsLink(const char* existing, const char* new_name);

// Writes out everything of the file system holding `fd` and waits for it
// (counted as a flush). On Windows, the file's bytes only, even where `fd`
// was opened for reading; OsSyncCoversFileSystem() tells which.
int OsSyncFileSystem(int fd);
int OsSyncFileSystemUninjected(int fd);
bool OsSyncCoversFileSystem();

// ------------------------------------------------ calls never counted

enum class OsFileKind { kRegular, kDirectory, kLink, kOther };

// What a stat gives.
struct OsFileInfo {
  uint64_t device = 0;   // volume serial number on Windows
  uint64_t file_id = 0;  // inode; file index on Windows
  int64_t size = 0;
  OsFileKind kind = OsFileKind::kOther;
  unsigned mode = 0;  // permission bits; on Windows 0444 or 0644 (0755 for a directory)
  uint32_t links = 1;
  unsigned owner = 0;  // user and group; on Windows always OsUser()
  unsigned group = 0;
  int64_t accessed_ns = 0;  // times in ns since 1970
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
};

// stat, lstat (a symbolic link itself) and fstat. A look at a path is
// kept until this process makes a call that could change what it saw,
// passes a step boundary or calls OsForgetLooks(); a look at the same path
// meanwhile is answered from it. A call through a descriptor (write, sync,
// close, resize) forgets the looks that found a file; one that makes or
// removes a name (create, link, delete, rename) those of its directory and
// of every non-directory too; a change of mode, owner or times, one of
// those at a name that may be a symbolic link (not looked at, or found to
// be one), and on Windows any of these, forgets all. Opening without creating or
// truncating, reading and locking forget nothing (a kept look's access time
// may be older than a read made since).
int OsStat(const char* path, OsFileInfo* info);
int OsLstat(const char* path, OsFileInfo* info);
int OsFstat(int fd, OsFileInfo* info);
// Forgets the kept looks: called where something outside the calls above
// (a command this process ran) may have changed the files.
void OsForgetLooks();

// What OsAccess asks, any together.
enum OsAccessFlags : unsigned {
  kOsExists = 0,
  kOsMayRead = 1,
  kOsMayWrite = 2,
  kOsMayEnter = 4,  // a directory's search permission
};
// 0 when this process (as the user it acts as) may, else -1 with errno.
int OsAccess(const char* path, unsigned how);

// Calls `each` with the name of every entry of the directory `path`, "." and
// ".." included. Returns -1 with errno when the directory cannot be read.
int OsForEachEntry(const char* path, const std::function<void(std::string_view)>& each);

// The path with every symbolic link resolved; false with errno.
bool OsRealPath(const char* path, std::string* real);

// What the symbolic link `path` holds; false with errno (EINVAL when it is
// no link; always on Windows, where the program makes no links).
bool OsReadLink(const char* path, std::string* target);

// The current directory, or "" with errno.
std::string OsCurrentDirectory();

// Cuts or extends a file to `length` bytes. OsResize is safe in a signal
// handler.
int OsTruncate(const char* path, int64_t length);
int OsResize(int fd, int64_t length);

// Sets aside disk space for `length` bytes at `offset` without changing the
// file's length, so that writing them later cannot find the disk full. Fails
// with EOPNOTSUPP where the host or the file system cannot, else as the
// system does (ENOSPC, EDQUOT, EFBIG, ...); a failure may leave part of the
// space set aside. Space beyond the file's end is given back by OsResize to
// the file's length.
int OsReserve(int fd, int64_t offset, int64_t length);

// The largest file this process may write (RLIMIT_FSIZE), or -1 for none.
int64_t OsFileSizeLimit();

// The length of the file of `fd`, where an append would start; -1 with errno.
int64_t OsEndOf(int fd);

// A new file's permission bits, owner and times, as another file had them;
// where the host has no such thing, nothing is done and 0 returned.
int OsSetMode(int fd, unsigned mode);
int OsSetOwner(int fd, unsigned owner, unsigned group);
int OsSetTimes(int fd, int64_t accessed_ns, int64_t modified_ns);

// The one-run guard: an exclusive lock on the file of `fd`, which keeps no
// reader from its bytes. OsLock fails at once (EAGAIN or EACCES) when another
// process holds it. OsLockedElsewhere tells whether another process holds
// it, and which (*holder 0 when the host does not tell).
int OsLock(int fd);
bool OsLockedElsewhere(int fd, long* holder);

// The user this process acts as, and whether it may give a file any owner.
unsigned OsUser();
bool OsMayGiveAnyOwner();
// The login name of `user`, or "" when the host does not know one.
std::string OsUserName(unsigned user);

// Guards of directory entries across processes: at most one process holds
// the guard of an entry at a time, whatever name it reached the directory
// by, and a process's guards end with it. An entry is known by its
// directory's device and file id and a number the caller makes of its
// name; two entries of one number share one guard.
struct OsEntryKey {
  uint64_t device = 0;
  uint64_t directory = 0;
  uint32_t entry = 0;
  auto operator<=>(const OsEntryKey&) const = default;
};
// Takes the guards of `keys`, all of the one directory `directory_path`,
// without waiting, each in one step with its test: 0 when this process
// holds them all now (also those it held already); -1 with errno EAGAIN
// when another process holds keys[*refused], *holder then its process
// number (0 when unknown), the guards before it taken; -1 with another
// errno when the directory cannot be opened or is no longer the keys'.
int OsTakeEntryGuards(const char* directory_path, const std::vector<OsEntryKey>& keys,
                      size_t* refused, long* holder);
// Lets go of every entry guard this process holds.
void OsReleaseEntryGuards();

long OsProcessId();

// The local time of `seconds` since 1970; false when the host cannot tell.
bool OsLocalTime(int64_t seconds, std::tm* local);

// Sets the environment variable `name` to `value`, or removes it for null.
void OsSetEnvironment(const char* name, const char* value);

// Ends this process at once, as SIGKILL would: no handler, no exit code runs.
[[noreturn]] void OsKillProcess();

// Test hook: from now on every call above that changes a file, every
// counted call and every injected fault is appended to the file `path` as
// one record, and nullptr ends the trace. Several processes may append to
// one trace. A record is a line of fields separated by blanks, the first
// three the process id, the call's number among the counted calls (0 for
// an uncounted one) and the call; a text field is its length, a colon and
// its bytes, so it may hold any byte. The calls, with their fields:
//   open FD FLAGS MODE PATH (flags as OsOpenFlags), close FD,
//   read FD COUNT, write FD OFFSET BYTES (OFFSET -1 where the descriptor
//   has none), resize FD LENGTH, truncate PATH LENGTH, chmod FD MODE,
//   fsync FD, syncfs FD, rename FROM TO, link EXISTING NEW, unlink PATH,
//   fault OP ERRNO (the call failed as injected, and was not made),
//   failed OP ERRNO (a counted call that the system failed; OP as
//   FileOpName names the kinds of fault.h).
// Other calls are recorded only when they succeed (a close always).
// Records are made without allocating, so a signal handler's call is
// recorded too.
void TraceFileCalls(const char* path);
// Traces to the file the environment variable DLCOUNT_TEST_TRACE names,
// when set.
void TraceFileCallsFromEnvironment();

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

#endif  // DLCOUNT_PLATFORM_BASE_OS_CALLS_H_
