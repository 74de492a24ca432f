// The POSIX file calls the platform layer makes, given on Windows by the
// wide-character Win32 calls (posix_on_windows.cc). A Windows build includes
// this header ahead of every source file. Narrow names are code page 437
// bytes, as the configuration holds them; they become UTF-16 here.
//   - Files are opened shared for reading, writing and deleting.
//   - rename() over an existing file is ReplaceFileW (a sharing violation is
//     retried for a few seconds), onto a new name MoveFileExW; link() is
//     CreateHardLinkW; fsync() is FlushFileBuffers.
//   - stat() gives the volume serial number and file index as st_dev and
//     st_ino, and the times to 100 ns.
//   - fcntl() locks are LockFileEx locks on one byte past any real data, so
//     that a lock never keeps a reader out; F_GETLK finds the holder's
//     process number in the bytes after it.
//   - Descriptors are the C runtime's, always in binary mode.
#ifndef DLCOUNT_PLATFORM_POSIX_ON_WINDOWS_H_
#define DLCOUNT_PLATFORM_POSIX_ON_WINDOWS_H_

#ifdef __cplusplus
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#endif
#include <direct.h>
#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C++" {

struct dlcount_stat {
  uint64_t st_dev;
  uint64_t st_ino;
  unsigned short st_mode;
  uint32_t st_nlink;
  unsigned st_uid;  // every file is the one user's (geteuid)
  unsigned st_gid;
  int64_t st_size;
  struct timespec st_atim;
  struct timespec st_mtim;
  struct timespec st_ctim;
};

using nlink_t = uint32_t;
using dlcount_dev_t = uint64_t;
using dlcount_ino_t = uint64_t;

struct flock {
  short l_type;
  short l_whence;
  int64_t l_start;
  int64_t l_len;
  int l_pid;
};

int dlcount_open(const char* path, int flags, ...);
// A struct and a call of the same name, as POSIX has them.
int dlcount_stat(const char* path, struct dlcount_stat* st);
int dlcount_fstat(int fd, struct dlcount_stat* st);
int dlcount_unlink(const char* path);
int dlcount_rename(const char* from, const char* to);
int dlcount_link(const char* existing, const char* new_name);
int dlcount_symlink(const char* target, const char* name);
int dlcount_access(const char* path, int mode);
int dlcount_chmod(const char* path, int mode);
int dlcount_mkdir(const char* path, int mode = 0777);
int dlcount_rmdir(const char* path);
int dlcount_chdir(const char* path);
char* dlcount_getcwd(char* buffer, size_t size);
char* dlcount_realpath(const char* path, char* resolved);
int dlcount_truncate(const char* path, int64_t length);
int dlcount_fcntl(int fd, int command, struct flock* lock);
int fsync(int fd);
int syncfs(int fd);
int fchmod(int fd, int mode);
int fchown(int fd, int uid, int gid);
int futimens(int fd, const struct timespec times[2]);
int64_t pread(int fd, void* buffer, size_t size, int64_t offset);
int64_t pwrite(int fd, const void* buffer, size_t size, int64_t offset);
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
char* mkdtemp(char* pattern);
int kill(int pid, int signal_number);
// One user, who owns every file and may not give files away.
inline constexpr unsigned kWindowsUser = 1;
inline unsigned geteuid() { return kWindowsUser; }
inline unsigned getuid() { return kWindowsUser; }
inline int faccessat(int, const char* path, int mode, int) { return dlcount_access(path, mode); }
struct tm* localtime_r(const time_t* time, struct tm* result);

// Directory reading with wide calls; entry names come back as code page 437.
struct dlcount_dir;
struct dlcount_dirent {
  char d_name[1024];
};
dlcount_dir* dlcount_opendir(const char* path);
dlcount_dirent* dlcount_readdir(dlcount_dir* dir);
int dlcount_closedir(dlcount_dir* dir);

// Code page 437 bytes as UTF-16, and back.
std::wstring WidenCp437(const char* bytes);
std::string NarrowCp437(const wchar_t* wide);

// errno for a Win32 error code.
int ErrnoForWin32(unsigned long error);

}  // extern "C++"

#undef stat
#undef fstat
#define stat dlcount_stat
#define fstat dlcount_fstat
#define lstat dlcount_stat
#define open dlcount_open
#define unlink dlcount_unlink
#define rename dlcount_rename
#define link dlcount_link
#define symlink dlcount_symlink
#define access dlcount_access
#define chmod dlcount_chmod
#define mkdir dlcount_mkdir
#define rmdir dlcount_rmdir
#define chdir dlcount_chdir
#define getcwd dlcount_getcwd
#define realpath dlcount_realpath
#define truncate dlcount_truncate
#define fcntl dlcount_fcntl
#define opendir dlcount_opendir
#define readdir dlcount_readdir
#define closedir dlcount_closedir
#define DIR dlcount_dir
#define dirent dlcount_dirent
#define dev_t dlcount_dev_t
#define ino_t dlcount_ino_t
#endif  // __cplusplus

#define O_CLOEXEC 0
#define O_NONBLOCK 0
#define O_NOCTTY 0
#define O_NOFOLLOW 0
#define O_DIRECTORY 0x01000000
#define S_ISLNK(m) 0
#define S_IFLNK 0
#define F_GETLK 5
#define F_SETLK 6
#define F_RDLCK 0
#define F_WRLCK 1
#define F_UNLCK 2
#define AT_FDCWD (-100)
#define AT_EACCESS 0x200
#define EDQUOT ENOSPC
#define SIGKILL 9
#define SIGHUP 1
#define SIGQUIT 3
#define SIGBUS 7
#define SIGXFSZ 25

#endif  // DLCOUNT_PLATFORM_POSIX_ON_WINDOWS_H_
