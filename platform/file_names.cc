#include "platform/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace dlcount {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The entry of `dir` ("" for the current directory) that `component` names:
// the exact spelling when present, else the first case-insensitive match in
// byte order. Returns false when there is none or the directory cannot be read.
bool FindEntry(const std::string& dir, std::string_view component, std::string* found) {
  DIR* stream = ::opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) return false;
  bool have = false;
  while (struct dirent* entry = ::readdir(stream)) {
    std::string_view entry_name(entry->d_name);
    if (!EqualFolded(entry_name, component)) continue;
    if (entry_name == component) {
      *found = entry_name;
      have = true;
      break;
    }
    if (!have || entry_name < std::string_view(*found)) {
      *found = entry_name;
      have = true;
    }
  }
  ::closedir(stream);
  return have;
}

// Appends `component` to a path being built, with a separator unless the path
// is empty (relative) or the root.
void Append(std::string* path, std::string_view component) {
  if (!path->empty() && path->back() != '/') path->push_back('/');
  path->append(component);
}

}  // namespace

bool IsShortName(std::string_view component) {
  size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view extension = component.substr(dot + 1);
    if (extension.empty() || extension.size() > 3) return false;
    if (extension.find('.') != std::string_view::npos) return false;
  }
  static constexpr std::string_view kForbidden = "\"*+,/:;<=>?[\\]|";
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 33) return false;
    if (kForbidden.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool ResolveName(std::string_view name, NameUse use, std::string* host_path,
                 std::string* reason) {
  if (name.empty()) {
    *reason = "empty file name";
    return false;
  }
  if (name.find('\0') != std::string_view::npos) {
    *reason = "invalid file name";
    return false;
  }
  std::string_view rest = name;
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') rest.remove_prefix(2);

  size_t last_separator = rest.find_last_of("/\\");
  std::string_view last =
      last_separator == std::string_view::npos ? rest : rest.substr(last_separator + 1);
  if (use == NameUse::kWrite && !IsShortName(last)) {
    *reason = "not a valid short file name";
    return false;
  }

  bool absolute = !rest.empty() && IsSeparator(rest[0]);
  std::vector<std::string_view> components;
  for (size_t start = 0; start <= rest.size();) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) components.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  std::string root = absolute ? "/" : "";
  if (components.empty()) {
    *host_path = absolute ? "/" : ".";
    return true;
  }

  // Fast road: the name as written exists, so every component is spelt
  // exactly and no directory needs reading.
  std::string exact = root;
  for (std::string_view component : components) Append(&exact, component);
  if (Exists(exact)) {
    *host_path = std::move(exact);
    return true;
  }

  // Next cheapest: only the last component is missing in that spelling, as
  // for a file about to be created.
  size_t first_unknown = 0;
  std::string path = root;
  if (components.size() > 1) {
    std::string parent = root;
    for (size_t i = 0; i + 1 < components.size(); ++i) Append(&parent, components[i]);
    if (Exists(parent)) {
      path = std::move(parent);
      first_unknown = components.size() - 1;
    }
  }

  // Component by component; once one is missing, nothing below it can exist,
  // and the rest keep their spelling.
  bool missing = false;
  bool as_written = true;  // every component so far resolved to its own spelling
  for (size_t i = first_unknown; i < components.size(); ++i) {
    std::string_view component = components[i];
    if (missing || component == "." || component == "..") {
      Append(&path, component);
      continue;
    }
    // With everything above spelt as written, the exact last component was
    // already found missing on the fast road.
    bool exact_known_missing = as_written && i + 1 == components.size();
    std::string candidate = path;
    Append(&candidate, component);
    if (!exact_known_missing && Exists(candidate)) {
      path = std::move(candidate);
      continue;
    }
    std::string found;
    if (FindEntry(path, component, &found)) {
      if (found != component) as_written = false;
      Append(&path, found);
    } else {
      Append(&path, component);
      missing = true;
    }
  }
  *host_path = std::move(path);
  return true;
}

}  // namespace dlcount
