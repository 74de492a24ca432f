/*
 * Works out what a name written for the old platform means before the host looks it up.
 * ResolveName refuses bad names, splits off the drive and hands the remaining components to
 * HostPathOfComponents, which each host defines. ResolveOrFail and HostPathOf wrap it for callers
 * that want an exception, or the name itself, on refusal.
 */
#include "platform/files/file_names.h"

#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/failure.h"

namespace dlcount {

namespace {

constexpr std::string_view kSeparators = "/\\";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The components of a name without its drive, empty ones left out.
std::vector<std::string_view> Components(std::string_view rest) {
  std::vector<std::string_view> components;
  for (size_t start = 0; start <= rest.size();) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    // Skips the empty piece that a leading, trailing or doubled separator leaves: "\BBS\\DL.LOG"
    // gives BBS and DL.LOG.
    if (end > start) components.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

WrittenName SplitWrittenName(std::string_view name) {
  WrittenName parts;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') {
    parts.drive = name.substr(0, 2);
    name.remove_prefix(2);
  }
  size_t last_separator = name.find_last_of(kSeparators);
  size_t last_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
  parts.directory = name.substr(0, last_start);
  parts.last = name.substr(last_start);
  return parts;
}

std::string ResolveOrFail(std::string_view name, NameUse use, const std::string& doing) {
  std::string host_path, reason;
  if (!ResolveName(name, use, &host_path, &reason)) throw Failure(doing, std::string(name), reason);
  return host_path;
}

std::string HostPathOf(std::string_view name) {
  std::string host_path, reason;
  return ResolveName(name, NameUse::kRead, &host_path, &reason) ? host_path : std::string(name);
}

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
    // Without the cast, bytes from 128 up would be negative where char is signed and be refused as
    // if they were below 33.
    if (static_cast<unsigned char>(c) < 33) return false;
    if (kForbidden.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool ResolveName(std::string_view name, NameUse use, std::string* host_path, std::string* reason) {
  if (name.empty()) {
    *reason = "empty file name";
    return false;
  }
  // A NUL would end the path early in C system calls, which would then reach another file.
  if (name.find('\0') != std::string_view::npos) {
    *reason = "invalid file name";
    return false;
  }
  WrittenName parts = SplitWrittenName(name);
  // Only the last component is checked; a name ending in a separator has an empty one and is
  // refused for writing.
  if (use == NameUse::kWrite && !IsShortName(parts.last)) {
    *reason = "not a valid short file name";
    return false;
  }
  std::string_view rest = name.substr(parts.drive.size());
  // "C:\BBS\DL.LOG" leaves "\BBS\DL.LOG", which is absolute; "C:DL.LOG" leaves "DL.LOG", which is
  // not.
  bool absolute = !rest.empty() && IsSeparator(rest[0]);
  *host_path = file_names_internal::HostPathOfComponents(parts.drive, absolute, Components(rest));
  return true;
}

}  // namespace dlcount
