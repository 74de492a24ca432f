// The host under os_calls.h, private to the host files of platform/
// (x_posix.cc, x_windows.cc) and os_calls.cc; nothing else includes it
// (scripts/check-includes).
#ifndef DLCOUNT_PLATFORM_BASE_OS_HOST_H_
#define DLCOUNT_PLATFORM_BASE_OS_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/os_calls.h"

namespace dlcount {

// Windows only (os_calls_windows.cc): code page 437 bytes as UTF-16 and
// back, and the errno value of a Win32 error code.
std::wstring WidenCp437(std::string_view bytes);
std::string NarrowCp437(std::wstring_view wide);
int ErrnoForWin32(unsigned long error);

// The single host calls os_calls.cc builds the others on (those it counts
// or traces), made by os_calls_posix.cc and os_calls_windows.cc; nothing
// else calls them.
namespace os_host {
int Open(const char* path, unsigned flags, unsigned mode);
int Fsync(int fd);
int Rename(const char* from, const char* to);
// Fails with EEXIST where `to` exists.
int RenameNoReplace(const char* from, const char* to);
int Unlink(const char* path);
int Truncate(const char* path, int64_t length);
int Resize(int fd, int64_t length);
int SetMode(int fd, unsigned mode);
// Where the next plain write of `fd` goes; -1 where it has no position.
int64_t Position(int fd);
int64_t ReadOnce(int fd, char* buffer, size_t size);
int64_t ReadOnceAt(int fd, char* buffer, size_t size, int64_t offset);
int64_t WriteOnce(int fd, const char* bytes, size_t size);
int64_t WriteOnceAt(int fd, const char* bytes, size_t size, int64_t offset);
// Waits up to `ms` for a full non-blocking descriptor to take bytes again.
void WaitWritable(int fd, int ms);
int Close(int fd);
int Link(const char* existing, const char* new_name);
int SyncFileSystem(int fd);
// stat and lstat; where the host has no symbolic links to see, alike.
int Stat(const char* path, OsFileInfo* info);
int Lstat(const char* path, OsFileInfo* info);
}  // namespace os_host

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_OS_HOST_H_
