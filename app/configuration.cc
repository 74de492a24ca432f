#include "app/configuration.h"

#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/stop.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {

std::string ConfigurationPathFromTail(std::string_view tail) { return AsciiUpper(TrimLeft(tail)); }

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
      throw Failure("cannot read configuration file", path,
                    "more than 2001 listing entries");
    }
    config.listings[entry++] = file.ReadStringField();
  }
  file.Close();
  return config;
}

}  // namespace dlcount
