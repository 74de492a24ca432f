/*
 * Rebuilds a failure's message with the current directory inserted after a relative path.
 */
#include "app/failure_line.h"

#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"

namespace dlcount {

bool IsRelativePath(std::string_view path) {
  const std::string_view directory = SplitWrittenName(path).directory;
  // A bare name has an empty directory, so that is tested before indexing.
  return directory.empty() || (directory[0] != '\\' && directory[0] != '/');
}

std::string FailureLine(const Failure& failure) {
  if (failure.path().empty() || !IsRelativePath(failure.path())) return failure.what();
  const std::string directory = OsCurrentDirectory();
  if (directory.empty()) return failure.what();
  std::string line = failure.doing();
  // With nothing in doing(), the line starts at the path, without a leading blank.
  if (!line.empty()) line += ' ';
  line += ShownPath(failure.path());
  line += " (in ";
  line += ShownPath(directory);
  line += ')';
  if (!failure.reason().empty()) {
    line += ": ";
    line += failure.reason();
  }
  return line;
}

}  // namespace dlcount
