#include "app/summary.h"

#include <gtest/gtest.h>

namespace dlcount {
namespace {

TEST(Summary, NamesEveryFigureOfTheReport) {
  RunReport report;
  report.scan.downloads_counted = 1234;
  report.scan.uploads_skipped = 5;
  report.scan.names_excluded = 2;
  report.listings_replaced = 3;
  report.listings_left_alone = 1;
  report.entries_counted_into = 4;
  report.names_matched_nowhere = 6;
  EXPECT_EQ(SummaryLine(report, 12345),
            "summary: 1234 downloads counted, 5 uploads and 2 excluded names skipped, "
            "3 listings replaced, 1 left alone, 4 entries changed, 6 names matched no entry, "
            "12.3 seconds");
  EXPECT_EQ(SummaryLine(RunReport{}, 99),
            "summary: 0 downloads counted, 0 uploads and 0 excluded names skipped, "
            "0 listings replaced, 0 left alone, 0 entries changed, 0 names matched no entry, "
            "0.0 seconds");
}

}  // namespace
}  // namespace dlcount
