// The run's own files: the journal, the tally files, the scratch number
// file, working copies, second names, the bulletin's temporaries and every
// other scratch file. Where other users may write in a board's directories,
// any of these names may have been planted: a symbolic link to a file the
// run must not touch, or a file of someone else's. So each is made new
// (exclusively, never through a link), and a name that is there already is
// taken only after it proves to be a regular file of this run's user with
// no other name; anything else is refused with a reason that names its
// owner, before it is read, written or removed.
#ifndef DLCOUNT_PLATFORM_FILES_OWN_FILES_H_
#define DLCOUNT_PLATFORM_FILES_OWN_FILES_H_

#include <string>

#include "platform/base/os_calls.h"

namespace dlcount {

// "nobody (user 65534)", or "user 65534" where the user has no name.
std::string UserShown(unsigned user);

// Why the entry an lstat described as `entry` is not one of this run's
// files, or "" when it is. `board_file`, for a second name or working copy
// of a board file, is that file: another name of it, or a file of its
// owner with no other name, is also the run's (a second name made by a link
// is its listing's old file).
std::string NotOwnReason(const OsFileInfo& entry, const OsFileInfo* board_file = nullptr);

// NotOwnReason for whatever is at `host_path` now; "" when nothing is.
std::string PlantedAt(const std::string& host_path, const OsFileInfo* board_file = nullptr);

// Opens the run's own file at `host_path` with `flags` (kOsCreate: made
// with `mode` where there is none). A file of that name that is there is
// opened without following a link and without being emptied, and checked
// before it is used. Returns the descriptor, or -1 with errno; -1 with
// *planted set (the reason, errno EEXIST) where the name holds something
// that is not the run's. *made, when given, tells whether it was made now.
int OpenOwnFile(const std::string& host_path, unsigned flags, unsigned mode, std::string* planted,
                bool* made = nullptr);

// Removes the run's own file at `host_path`, having checked it as
// NotOwnReason does. Returns 0 (also when there is none), or -1 with errno;
// -1 with *planted set where it is not the run's, which stays.
// `counted`: the removal is a file operation a test may fail (OsUnlink);
// otherwise it is made as the unwinding road makes its own.
int RemoveOwnFile(const std::string& host_path, std::string* planted,
                  const OsFileInfo* board_file = nullptr, bool counted = true);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_OWN_FILES_H_
