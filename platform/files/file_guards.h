// One run per file: the guards of the board's files a run touches (its
// listings, bulletin, archive and log). While a run holds the guard of a
// file, any other run that would touch it, from whatever directory it was
// started, refuses at once; a run's guards end with its process, so a
// killed run never blocks the next one.
//
// A guard is kept on the file's directory entry (its directory's identity
// and its name in capitals), not on the file: the run replaces a file by a
// new one renamed into its place, by itself or through an interpreter, and
// a lock on the old file would not reach the new one. How a run replaces,
// appends to or removes a file never changes the entry (doc/design.md, "One
// run per file").
#ifndef DLCOUNT_PLATFORM_FILES_FILE_GUARDS_H_
#define DLCOUNT_PLATFORM_FILES_FILE_GUARDS_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/os_calls.h"

namespace dlcount {

class BoardFileGuards {
 public:
  BoardFileGuards() = default;
  BoardFileGuards(const BoardFileGuards&) = delete;
  BoardFileGuards& operator=(const BoardFileGuards&) = delete;
  // Lets go of the guards.
  ~BoardFileGuards();

  // A file the run will touch: `name` as configured, for the message, and
  // `host_path` where it is changed (a symbolic link's target). A file in
  // a directory that does not exist is left out: the run cannot touch it.
  void Add(std::string_view name, const std::string& host_path);

  // Takes the guard of every file added, without waiting, in the order of
  // their keys (whatever the configuration's order), so that of two runs
  // that want some of the same files, exactly one gets all of its own.
  // Throws Failure("", "", "NAME is being rewritten by another run
  // (process N)") for the first file another run holds, having let go of
  // every guard again, and Failure("cannot guard", name, reason) when a
  // directory cannot be opened.
  void TakeAll();

 private:
  struct Guarded {
    OsEntryKey key;
    std::string name;
    std::string directory;
  };
  std::vector<Guarded> files_;
  std::unordered_map<std::string, OsFileInfo> directories_;  // by path, as looked at
};

// The number an entry's guard is known by: of its name with ASCII letters
// in capitals, as every spelling of it reaches one file.
uint32_t EntryNumber(std::string_view entry);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_FILE_GUARDS_H_
