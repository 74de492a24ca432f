#include "listing/download_line.h"

#include <gtest/gtest.h>

#include <cmath>

#include "textio/number_forms.h"
#include "textio/text_sink.h"
#include "textio/text_to_number.h"

namespace dlcount {
namespace {

// What the scratch number file gives back, computed in memory, must be what
// writing the number text and reading it back as a numeric field gives.
TEST(DownloadLineTest, ThroughNumberTextIsTheRoundTrip) {
  for (float value :
       {0.0f, -0.0f, 1.0f, 5.0f, 9999.0f, 12345.0f, -3.0f, 9999999.0f, 10000000.0f, 16777216.0f,
        1.5f, 0.1f, 1234.5f, -0.25f, 1.0f / 3, 3.4028235e38f, 1e-8f, 12345678.0f}) {
    float expected = static_cast<float>(*TextToNumber(NumberText(value)));
    float got = ThroughNumberText(value);
    EXPECT_EQ(got, expected) << value;
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << value;
  }
}

// The line written from the start of a line in one piece is the line the
// tabulation and the number's print form give, and the position after it is
// the same.
TEST(DownloadLineTest, WrittenAtOnceAsThroughTheTabulation) {
  for (float count : {0.0f, 7.0f, 9999.0f, 12346.0f, -3.0f, 1.5f, 16777216.0f, 1e20f}) {
    PendingDownloadLine pending;
    SetUpPendingDownloadLine(pending, count);
    pending.old_count = 1;
    std::string fast, expected;
    TextSink at_once(&fast), through_tab(&expected);
    WritePendingDownloadLine(pending, at_once);
    through_tab.Tab(kDownloadLineColumn);
    through_tab.Write("| ");
    through_tab.Write(kDownloadLabel);
    through_tab.WriteNumber(count + 1);
    through_tab.Write(kDownloadSuffix);
    through_tab.LineEnd();
    EXPECT_EQ(fast, expected) << count;
    EXPECT_EQ(at_once.print_position(), through_tab.print_position());
  }
}

}  // namespace
}  // namespace dlcount
