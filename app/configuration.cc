#include "app/configuration.h"

#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/file_names.h"
#include "platform/stop.h"
#include "platform/undo_journal.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {

namespace {

std::string HostPathOrEmpty(std::string_view name) {
  std::string host, reason;
  return ResolveName(name, NameUse::kRead, &host, &reason) ? host : std::string();
}

}  // namespace

std::string ConfigurationPathFromTail(std::string_view tail) {
  const std::string typed(TrimLeft(tail));
  std::string upper = AsciiUpper(typed);
  // A path typed on a case-sensitive host names its file as typed; the
  // capitals, which can reach a file of another spelling beside it, are
  // only the old platform's reading of a name no file has.
  if (upper != typed && IsRegularFile(typed) && HostPathOrEmpty(typed) != HostPathOrEmpty(upper)) {
    return typed;
  }
  return upper;
}

Configuration ReadConfiguration(const std::string& path) {
  Configuration config;
  TextSource file(InputFile::Open(path, "configuration file"));
  StepBoundary();
  config.header_line_count = file.ReadNumericField();
  config.download_log_path = file.ReadStringField();
  config.bulletin_path = file.ReadStringField();
  config.archive_path = file.ReadStringField();
  size_t entry = 0;
  while (!file.AtEnd()) {
    StepBoundary();
    if (entry >= config.listings.size()) {
      throw Failure("cannot read configuration file", path, "more than 2001 listing entries");
    }
    config.listings[entry++] = file.ReadStringField();
  }
  file.Close();
  return config;
}

}  // namespace dlcount
