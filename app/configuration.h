// The configuration file: header-line count, download log path, bulletin
// path, archive path, then the listing paths in the order they are rewritten,
// as INPUT fields (one to a line, comma-separated, or mixed).
// The format, byte for byte: doc/formats.md, "Configuration file".
#ifndef DLCOUNT_APP_CONFIGURATION_H_
#define DLCOUNT_APP_CONFIGURATION_H_

#include <string>
#include <string_view>
#include <vector>

namespace dlcount {

inline constexpr int kListingTableSize = 2001;  // indices 0 to 2000

// The configuration values, read once and kept for the whole run.
struct Configuration {
  float header_line_count = 0;
  std::string download_log_path;
  std::string bulletin_path;
  std::string archive_path;
  std::vector<std::string> listings = std::vector<std::string>(kListingTableSize);
};

// The configuration file a run reads: the path it opens, and the name its
// messages give it, which is the path as the operator typed it.
struct ConfigurationFile {
  std::string path;
  std::string shown;
};

// The configuration file of the command tail: leading blanks removed, and
// the path in capitals (the letters a to z turned into A to Z, all else as
// it is), unless the spelling as typed names a file and the capitals would
// reach another.
ConfigurationFile ConfigurationFileFromTail(std::string_view tail);

// Reads the configuration file `file`. Throws Failure, naming the file as
// shown, when it cannot be opened or read, holds fewer than four items
// (saying how many it holds) or more than 2001 listing entries, or holds a
// number beyond the double range; a read that fails says at which line and
// byte.
Configuration ReadConfiguration(const ConfigurationFile& file);

}  // namespace dlcount

#endif  // DLCOUNT_APP_CONFIGURATION_H_
