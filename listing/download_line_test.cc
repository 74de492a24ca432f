#include "listing/download_line.h"

#include <gtest/gtest.h>

#include <cmath>

#include "textio/number_forms.h"
#include "textio/text_source.h"

namespace dlcount {
namespace {

// What the scratch number file gives back, computed in memory, must be what
// writing the number text and reading it back as a numeric field gives.
TEST(DownloadLineTest, ThroughNumberTextIsTheRoundTrip) {
  for (float value : {0.0f, -0.0f, 1.0f, 5.0f, 9999.0f, 12345.0f, -3.0f, 9999999.0f, 10000000.0f,
                      16777216.0f, 1.5f, 0.1f, 1234.5f, -0.25f, 1.0f / 3, 3.4028235e38f, 1e-8f,
                      12345678.0f}) {
    float expected = static_cast<float>(*TextToNumber(NumberText(value)));
    float got = ThroughNumberText(value);
    EXPECT_EQ(got, expected) << value;
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << value;
  }
}

}  // namespace
}  // namespace dlcount
