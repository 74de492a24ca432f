/*
 * Builds a Failure's one-line message from its three parts, with separators only between parts
 * that are there, and makes paths printable for it. The parts are also kept as given, so path() is
 * whole even where the message shows it cut.
 */
#include "platform/base/failure.h"

#include <cstring>

namespace dlcount {

namespace {

constexpr size_t kShownPathBytes = 200;

std::string Join(const std::string& doing, const std::string& path, const std::string& reason) {
  if (doing.empty() && path.empty()) return reason;
  std::string text = doing;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about the
  // temporaries of `" " + text` in an optimised build.
  if (!path.empty()) {
    if (!text.empty()) text += ' ';
    text += ShownPath(path);
  }
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

}  // namespace

std::string ShownPath(std::string_view path) {
  // The limit counts the path's own bytes, not those shown: 200 control bytes come out as 800
  // characters.
  const bool cut = path.size() > kShownPathBytes;
  if (cut) path = path.substr(0, kShownPathBytes);
  std::string shown;
  shown.reserve(path.size());
  for (const char c : path) {
    // Where char is signed, bytes above 127 are negative and would pass for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  if (cut) shown += "...";
  return shown;
}

// The base class is built first, so Join reads the arguments before they are moved from.
Failure::Failure(std::string doing, std::string path, std::string reason)
    : std::runtime_error(Join(doing, path, reason)),
      doing_(std::move(doing)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

Failure OsFailure(std::string doing, std::string path, int error) {
  return Failure(std::move(doing), std::move(path), std::strerror(error));
}

}  // namespace dlcount
