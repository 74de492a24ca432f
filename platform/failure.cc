/*
 * Builds an exception whose text joins an action, a path and a reason, leaving out an empty path
 * or reason.
 */
#include "platform/failure.h"

#include <cstring>

namespace dlcount {

namespace {
std::string Join(const std::string& doing, const std::string& path, const std::string& reason) {
  std::string text = doing;
  if (!path.empty()) text += " " + path;
  if (!reason.empty()) text += ": " + reason;
  return text;
}
}  // namespace

// The base class is initialised first, so Join reads the strings before they are moved into the
// fields.
Failure::Failure(std::string doing, std::string path, std::string reason)
    : std::runtime_error(Join(doing, path, reason)),
      doing_(std::move(doing)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

Failure OsFailure(std::string doing, std::string path, int error) {
  return Failure(std::move(doing), std::move(path), std::strerror(error));
}

}  // namespace dlcount
