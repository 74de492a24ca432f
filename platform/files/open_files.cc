#include "platform/files/open_files.h"

#include <cerrno>
#include <vector>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"

namespace dlcount {

namespace {

// Which file a descriptor holds is asked only when something is deleted.
std::vector<int> open_files;

void Unregister(int fd) {
  for (size_t i = 0; i < open_files.size(); ++i) {
    if (open_files[i] == fd) {
      open_files[i] = open_files.back();
      open_files.pop_back();
      return;
    }
  }
}

}  // namespace

std::string FileDoing(const char* verb, std::string_view what) {
  std::string text = verb;
  if (!what.empty()) {
    text += ' ';
    text += what;
  }
  return text;
}

void RegisterOpenFile(int fd) { open_files.push_back(fd); }

void CloseOpenFile(int* fd, const std::string& name, const std::string& what) {
  if (*fd < 0) return;
  int closing = *fd;
  *fd = -1;
  Unregister(closing);
  if (OsClose(closing) != 0) throw OsFailure(FileDoing("cannot close", what), name, errno);
}

void CloseOpenFileQuietly(int* fd) {
  if (*fd < 0) return;
  Unregister(*fd);
  OsCloseQuietly(*fd);
  *fd = -1;
}

bool IsOpenHere(const OsFileInfo& info) {
  for (int fd : open_files) {
    OsFileInfo open;
    if (OsFstat(fd, &open) == 0 && open.device == info.device && open.file_id == info.file_id) {
      return true;
    }
  }
  return false;
}

}  // namespace dlcount
