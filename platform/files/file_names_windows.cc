// Host paths on Windows: the drive and `\` as written, and the names as
// they are; Windows itself finds them whatever their case.
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_names.h"

namespace dlcount {

namespace {

void Append(std::string* path, std::string_view component) {
  if (!path->empty() && !IsHostSeparator(path->back())) path->push_back('\\');
  path->append(component);
}

// The root a name from the root of `drive` starts at: "C:\", or the current
// drive's "\".
std::string HostRoot(std::string_view drive) {
  return drive.size() == 2 && drive[1] == ':' ? std::string(drive) + "\\" : "\\";
}

}  // namespace

bool IsHostSeparator(char c) { return c == '\\' || c == '/'; }

size_t LastHostSeparator(const std::string& host_path) { return host_path.find_last_of("\\/"); }

std::string HostDirectoryOf(const std::string& host_path) {
  size_t slash = LastHostSeparator(host_path);
  if (slash == std::string::npos) return ".";
  std::string dir = host_path.substr(0, slash + 1);
  // A root keeps its separator: "\" or "C:\".
  if (slash == 0 || (slash == 2 && host_path[1] == ':')) return dir;
  dir.pop_back();
  return dir;
}

std::string HostPathIn(const std::string& dir, std::string_view entry) {
  std::string path = dir;
  Append(&path, entry);
  return path;
}

std::string file_names_internal::HostPathOfComponents(
    std::string_view drive, bool absolute, const std::vector<std::string_view>& components) {
  std::string path = absolute ? HostRoot(drive) : "";
  if (components.empty()) return absolute ? path : ".";
  for (std::string_view component : components) Append(&path, component);
  return path;
}

// Nothing is kept of a directory's entries: there is nothing to announce.
DirectoryChange::DirectoryChange(const std::string&) {}

void DirectoryChange::Done(bool) {}

}  // namespace dlcount
