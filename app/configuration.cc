#include "app/configuration.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/files/file_names.h"
#include "platform/files/file_state.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {

std::string ConfigurationPathFromTail(std::string_view tail) {
  const std::string typed(TrimLeft(tail));
  std::string upper = AsciiUpper(typed);
  // A path typed on a case-sensitive host names its file as typed; the
  // capitals, which can reach a file of another spelling beside it, are
  // only the old platform's reading of a name no file has.
  if (upper != typed && IsRegularFile(typed) && HostPathOf(typed) != HostPathOf(upper)) {
    return typed;
  }
  return upper;
}

namespace {

constexpr std::string_view kCannotRead = "cannot read configuration file";

void ReadItems(TextSource& file, const std::string& path, Configuration& config) {
  config.header_line_count = file.ReadNumericField();
  config.download_log_path = file.ReadStringField();
  config.bulletin_path = file.ReadStringField();
  config.archive_path = file.ReadStringField();
  size_t entry = 0;
  while (!file.AtEnd()) {
    StepBoundary();
    if (entry >= config.listings.size()) {
      throw Failure(std::string(kCannotRead), path, "more than 2001 listing entries");
    }
    config.listings[entry++] = file.ReadStringField();
  }
}

// "at line L, byte B": where the reading of `path` stopped, after `consumed`
// bytes; lines end at a CR, as the reader ends them. Empty when the file
// cannot be read again.
std::string StoppedAt(const std::string& path, int64_t consumed) {
  try {
    InputFile again = InputFile::Open(path, "configuration file");
    std::string bytes(static_cast<size_t>(consumed), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const size_t n = again.Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    const auto line =
        1 + std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(got), '\r');
    return " at line " + std::to_string(line) + ", byte " + std::to_string(consumed);
  } catch (const Failure&) {
    return "";
  }
}

}  // namespace

Configuration ReadConfiguration(const std::string& path) {
  Configuration config;
  TextSource file(InputFile::Open(path, "configuration file"));
  StepBoundary();
  try {
    ReadItems(file, path, config);
  } catch (const Failure& failure) {
    if (failure.doing() != kCannotRead) throw;
    throw Failure(failure.doing(), failure.path(),
                  failure.reason() + StoppedAt(path, file.BytesConsumed()));
  }
  file.Close();
  return config;
}

}  // namespace dlcount
