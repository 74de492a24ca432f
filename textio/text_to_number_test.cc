/*
 * Checks the text-to-number rule and the narrowing to float on literal inputs. One table holds
 * texts that must give a value, compared exactly and without a tolerance. Separate tests take what
 * that table cannot show: the sign of a zero, numbers with no result, and rounding at the float
 * limits.
 */
#include "textio/text_to_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace dlcount {
namespace {

using ::testing::PrintToString;

TEST(TextToNumberTest, Rule) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {" 5   ", 5},
      {" 1234", 1234},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"1E2", 100},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", 65535},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&H", 0},
      {"&H 1F", 0},  // no blanks inside a &-number
      {"&X7", 0},
      {"1 2", 12},
      {"1\t2\r\n3", 123},
      {"- 5", -5},
      {"\t\n 7", 7},
      {"+7", 7},
      {"-1.5", -1.5},
      {"1.2.3", 1.2},
      {".5", 0.5},
      {"0.1", 0.1},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1e-2", 0.01},
      {"1 E - 2", 0.01},
      {"1E", 1},
      {"1E+", 1},
      {"1Ex", 1},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"00012", 12},
      {"1E308", 1e308},
      {"1E-999", 0},
      {"0E999", 0},
      {"123456789012345678", 123456789012345678.0},
      {" 57   @X0ATime(s)@X0F", 57},
      {"99999999999999", 99999999999999.0},
      {"999999999999999", 999999999999999.0},
      {"12 .5", 12.5},
      {"12 e1", 120},
  };
  for (const Case& c : cases) {
    std::optional<double> value = TextToNumber(c.text);
    // Ends the whole test on a nullopt, since the next line dereferences the value.
    ASSERT_TRUE(value.has_value()) << PrintToString(c.text);
    EXPECT_EQ(*value, c.value) << PrintToString(c.text);
  }
}

// -0.0 == 0.0 holds, so only signbit tells them apart. "-0" takes the short whole-number path,
// "-0.0" the mantissa path.
TEST(TextToNumberTest, MinusZeroKeepsItsSign) {
  EXPECT_TRUE(std::signbit(*TextToNumber("-0")));
  EXPECT_TRUE(std::signbit(*TextToNumber("-0.0")));
  EXPECT_FALSE(std::signbit(*TextToNumber("0")));
}

TEST(TextToNumberTest, OverflowIsNoNumber) {
  // 1E309 passes the leading-power limit of 400 and is refused by from_chars.
  for (const char* text : {"1E999", "-1E999", "1E309", "1E99999999999999999999"}) {
    EXPECT_FALSE(TextToNumber(text).has_value()) << text;
  }
  EXPECT_FALSE(TextToNumber("&H" + std::string(300, 'F')).has_value());
  EXPECT_FALSE(TextToNumber(std::string(400, '9')).has_value());
}

TEST(ToSingle, RoundsAndSaturatesBeyondTheFloatRange) {
  // 2^24 + 1 lies halfway between two floats; the tie goes to the even one.
  EXPECT_EQ(ToSingle(16777217.0), 16777216.0f);
  EXPECT_EQ(ToSingle(3.4028235e38), std::numeric_limits<float>::max());
  EXPECT_EQ(ToSingle(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ToSingle(-1e300), -std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace dlcount
