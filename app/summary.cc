#include "app/summary.h"

#include <cstdio>

namespace dlcount {

std::string SummaryLine(const RunReport& report, int64_t elapsed_ms) {
  char line[256];
  std::snprintf(line, sizeof line,
                "summary: %.0f downloads counted, %.0f uploads and %.0f excluded names skipped, "
                "%d listings replaced, %d left alone, %lld entries changed, "
                "%lld names matched no entry, %lld.%01lld seconds",
                double(report.scan.downloads_counted), double(report.scan.uploads_skipped),
                double(report.scan.names_excluded), report.listings_replaced,
                report.listings_left_alone, static_cast<long long>(report.entries_counted_into),
                static_cast<long long>(report.names_matched_nowhere),
                static_cast<long long>(elapsed_ms / 1000),
                static_cast<long long>(elapsed_ms % 1000 / 100));
  return line;
}

}  // namespace dlcount
