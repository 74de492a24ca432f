// The run-wide state: configuration values and run counters. They live for
// the whole run; the phases read and raise them.
#ifndef DLCOUNT_APP_RUN_STATE_H_
#define DLCOUNT_APP_RUN_STATE_H_

#include <string>
#include <vector>

namespace dlcount {

inline constexpr int kListingTableSize = 2001;  // indices 0 to 2000

struct Configuration {
  float header_line_count = 0;
  std::string download_log_path;
  std::string bulletin_path;
  std::string archive_path;
  std::vector<std::string> listings = std::vector<std::string>(kListingTableSize);
};

// All counting is in single precision, as the board's files expect.
struct RunCounters {
  float downloads_counted = 0;
  float files_counter = 0;  // set to 1 when the listing phase starts
  float listings_processed = 0;
  float next_tally_record = 1;  // tally record count is this less one
};

}  // namespace dlcount

#endif  // DLCOUNT_APP_RUN_STATE_H_
