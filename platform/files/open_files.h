// What the file classes share: the descriptors they hold, known to the
// process so that deleting a file it has open fails as it did on the old
// platform, with the name and the role of each file, and the wording of
// their failures.
#ifndef DLCOUNT_PLATFORM_FILES_OPEN_FILES_H_
#define DLCOUNT_PLATFORM_FILES_OPEN_FILES_H_

#include <string>
#include <string_view>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"

namespace dlcount {

// "cannot <verb> <what>", or "cannot <verb>" for an empty `what`.
std::string FileDoing(const char* verb, std::string_view what);

// The descriptor a file class holds, known to the process while open, with
// the name of its file as the caller gave it and the caller's word for the
// file (`what`: "download log", "listing"). Moved, never copied; the
// destructor closes quietly.
class OpenFile {
 public:
  // Takes over the open descriptor `fd`, known to the process from now.
  OpenFile(int fd, std::string name, std::string what);
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { CloseQuietly(); }

  // The descriptor, or -1 once closed or moved from.
  int fd() const { return fd_; }
  // The descriptor; throws Failed(doing, EBADF) once closed.
  int FdFor(const char* doing) const;
  const std::string& name() const { return name_; }
  const std::string& what() const { return what_; }

  // Failure("<doing> <what>", name, the system's text for errno `error`),
  // `doing` being "cannot <verb>".
  Failure Failed(const char* doing, int error) const;

  // Closes the descriptor; nothing once closed. Throws Failure("cannot close
  // <what>", name, reason).
  void Close();
  // The same on the unwinding road: errors are ignored.
  void CloseQuietly();

 private:
  int fd_;
  std::string name_;
  std::string what_;
};

// True when a registered descriptor holds the file `info` describes.
bool IsOpenHere(const OsFileInfo& info);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_OPEN_FILES_H_
