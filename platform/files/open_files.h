// What the file classes share: the descriptors they hold, known to the
// process so that deleting a file it has open fails as it did on the old
// platform, and the wording of their failures.
#ifndef DLCOUNT_PLATFORM_FILES_OPEN_FILES_H_
#define DLCOUNT_PLATFORM_FILES_OPEN_FILES_H_

#include <string>
#include <string_view>

#include "platform/base/os_calls.h"

namespace dlcount {

// "cannot <verb> <what>", or "cannot <verb>" for an empty `what`.
std::string FileDoing(const char* verb, std::string_view what);

// A descriptor a file class now holds.
void RegisterOpenFile(int fd);

// Closes a registered descriptor and sets *fd to -1; nothing for -1.
// Throws Failure("cannot close <what>", name, reason).
void CloseOpenFile(int* fd, const std::string& name, const std::string& what);

// The same on the unwinding road: errors are ignored.
void CloseOpenFileQuietly(int* fd);

// True when a registered descriptor holds the file `info` describes.
bool IsOpenHere(const OsFileInfo& info);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_OPEN_FILES_H_
