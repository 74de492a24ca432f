/*
 * Checks the summary texts against reports filled in by hand, without a run or files. Most checks
 * compare complete text, so a change of wording, spacing or order in the functions has to be made
 * here too. Figures that a test does not set rely on RunReport starting at zero.
 */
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
  // A count of 1 takes the singular noun; "left alone" has no noun and stays as it is.
  RunReport one;
  one.scan.downloads_counted = one.scan.uploads_skipped = one.scan.names_excluded = 1;
  one.listings_replaced = one.listings_left_alone = 1;
  one.entries_counted_into = one.names_matched_nowhere = 1;
  EXPECT_EQ(SummaryLine(one, 1000),
            "summary: 1 download counted, 1 upload and 1 excluded name skipped, "
            "1 listing replaced, 1 left alone, 1 entry changed, 1 name matched no entry, "
            "1.0 seconds");
  // Zero takes the plural, and 99 ms is cut to 0.0 where rounding would give 0.1.
  EXPECT_EQ(SummaryLine(RunReport{}, 99),
            "summary: 0 downloads counted, 0 uploads and 0 excluded names skipped, "
            "0 listings replaced, 0 left alone, 0 entries changed, 0 names matched no entry, "
            "0.0 seconds");
  // A night without a log says so in place of the record counts.
  RunReport no_log;
  no_log.scan.no_log = true;
  no_log.listings_replaced = 2;
  EXPECT_EQ(SummaryLine(no_log, 100),
            "summary: no download log, 2 listings replaced, 0 left alone, 0 entries changed, "
            "0 names matched no entry, 0.1 seconds");
  // A backward search from position 0 can match only at the start, so 0 means that the object
  // begins with this text.
  EXPECT_EQ(SummaryJson(no_log, 100).rfind("{\"download_log\":false,\"downloads_counted\":0,", 0),
            0u);
}

// Names are bytes of code page 437: JSON gets them as Unicode, with what
// would end or break its string escaped; the text shows control bytes as
// \xNN and an empty name by a word.
TEST(Summary, UnmatchedNamesAsTextAndAsJson) {
  RunReport report;
  report.list_unmatched = true;
  // names_matched_nowhere is left unset: the 3 in the text's heading comes from the size of this
  // list.
  report.unmatched = {{"", 2}, {"A\"B\\C", 1}, {"\x01\x80X.ZIP", 3}};
  const std::string json = SummaryJson(report, 0);
  const std::string names = json.substr(json.find("\"unmatched_names\""));
  EXPECT_EQ(names,
            "\"unmatched_names\":[{\"name\":\"\",\"downloads\":2},"
            "{\"name\":\"A\\\"B\\\\C\",\"downloads\":1},"
            "{\"name\":\"\\u0001\xC3\x87X.ZIP\",\"downloads\":3}]}");
  EXPECT_EQ(UnmatchedNamesText(report.unmatched),
            "3 names matched no entry:\n"
            "  (empty name) 2 downloads\n"
            "  A\"B\\C 1 download\n"
            "  \\x01\x80X.ZIP 3 downloads\n");
  EXPECT_EQ(UnmatchedNamesText({}), "");
  // The names stay in the report, so the flag alone must drop the key.
  report.list_unmatched = false;
  EXPECT_EQ(SummaryJson(report, 0).find("unmatched"), std::string::npos);
}

}  // namespace
}  // namespace dlcount
