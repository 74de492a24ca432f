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

ConfigurationFile ConfigurationFileFromTail(std::string_view tail) {
  const std::string typed(TrimLeft(tail));
  std::string upper = AsciiUpper(typed);
  // A path typed on a case-sensitive host names its file as typed; the
  // capitals, which can reach a file of another spelling beside it, are
  // only the old platform's reading of a name no file has.
  if (upper != typed && IsRegularFile(typed) && HostPathOf(typed) != HostPathOf(upper)) {
    return {typed, typed};
  }
  return {std::move(upper), typed};
}

namespace {

constexpr std::string_view kCannotRead = "cannot read configuration file";
constexpr int kItemsBeforeListings = 4;

void ReadItems(TextSource& file, const std::string& path, Configuration& config, int& items) {
  config.header_line_count = file.ReadNumericField();
  items = 1;
  for (std::string* item :
       {&config.download_log_path, &config.bulletin_path, &config.archive_path}) {
    *item = file.ReadStringField();
    ++items;
  }
  size_t entry = 0;
  while (!file.AtEnd()) {
    StepBoundary();
    if (entry >= config.listings.size()) {
      throw Failure(std::string(kCannotRead), path, "more than 2001 listing entries");
    }
    config.listings[entry++] = file.ReadStringField();
  }
}

// " at line L, byte B": where the reading stopped; a line ends at a line
// end of the file's kind.
std::string StoppedAt(TextSource& file) {
  return " at line " + std::to_string(file.LineEndsTaken() + 1) + ", byte " +
         std::to_string(file.BytesConsumed());
}

Configuration ReadConfigurationAt(const std::string& path) {
  Configuration config;
  TextSource file(InputFile::Open(path, "configuration file"));
  StepBoundary();
  int items = 0;
  try {
    ReadItems(file, path, config, items);
  } catch (const Failure& failure) {
    if (failure.doing() != kCannotRead) throw;
    std::string reason = failure.reason() + StoppedAt(file);
    if (items < kItemsBeforeListings && failure.reason() == kFieldAtEndReason) {
      reason = "the configuration has " + Counted(items, "item", "items") +
               "; it needs at least 4: " + reason;
    }
    throw Failure(failure.doing(), failure.path(), reason);
  }
  file.Close();
  return config;
}

}  // namespace

Configuration ReadConfiguration(const ConfigurationFile& file) {
  try {
    return ReadConfigurationAt(file.path);
  } catch (const Failure& failure) {
    if (failure.path() != file.path) throw;
    throw Failure(failure.doing(), file.shown, failure.reason());
  }
}

}  // namespace dlcount
