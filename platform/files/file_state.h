// What tells one file from another, and one state of a file from the next.
#ifndef DLCOUNT_PLATFORM_FILES_FILE_STATE_H_
#define DLCOUNT_PLATFORM_FILES_FILE_STATE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dlcount {

// A file's device and inode, and its size and modification time.
struct FileState {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;

  bool SameFile(const FileState& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
  bool operator==(const FileState&) const = default;
};

// The identity of the file at a host path now; `exists` false when there is
// none.
FileState StateOf(const std::string& host_path);

// True when the old-platform `name` reaches a regular file (not a pipe, a
// device or a directory, which a second opening could block on or change).
bool IsRegularFile(std::string_view name);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_FILE_STATE_H_
