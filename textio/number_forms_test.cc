/*
 * Compares the text forms of numbers, dates and times, and the column for centred text, with exact
 * expected values. Each test calls one function and shares no state with the others, so their
 * order does not matter. The tables gather around the points where a form changes: the digit
 * limit, a rounding carry, a full field.
 */
#include "textio/number_forms.h"

#include <gtest/gtest.h>

namespace dlcount {
namespace {

// A value that is not negative has a blank where the minus sign would stand. Seven digits are the
// limit of the plain form: 9999999 is written out and 10000000 becomes 1E+07. Below 1 the digits
// behind the point are what must fit, so 1e-7 gives .0000001 while 0.099999994, which would need
// eight, takes an exponent.
TEST(NumberFormsTest, NumberText) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {5, " 5"},
      {1234, " 1234"},
      {-24, "-24"},
      {100, " 100"},
      {9999999, " 9999999"},
      {16777216, " 1.677722E+07"},
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
      {0.5f, " .5"},
      {0.1f, " .1"},  // 0.100000001490116... rounds back to one digit
      {1.5e-7f, " 1.5E-07"},
      {1e-7f, " .0000001"},
      {1e-8f, " 1E-08"},
      {1234.5f, " 1234.5"},
      {-0.25f, "-.25"},
      {1.0f / 3, " .3333333"},
      {2.0f / 3, " .6666667"},
      {0.01f, " .01"},  // 9.999999|776... carries through every digit
      {0.099999994f, " 9.999999E-02"},
      {3.4028235e38f, " 3.402823E+38"},
      {1.4e-45f, " 1.401298E-45"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  }
}

TEST(NumberFormsTest, PrintFormAddsOneBlank) {
  EXPECT_EQ(PrintForm(0), " 0 ");
  EXPECT_EQ(PrintForm(-24), "-24 ");
  EXPECT_EQ(PrintForm(16777216), " 1.677722E+07 ");
}

// The field is ten columns wide and right-aligned; 10,000,000 just fills it. Longer text is
// written whole behind a %, and the sign counts towards the width, so -99,999,999 with its eleven
// characters gets the mark. Rounding comes before measuring: 9999999.5 turns into 10,000,000.
TEST(NumberFormsTest, GroupedNumber) {
  struct Case {
    // A double, since 1234567890123456 lies below 2^53 and is held exactly; a float would lose its
    // last digits.
    double value;
    const char* text;
  } cases[] = {
      {0, "         0"},           {999, "       999"},
      {1234, "     1,234"},        {-24, "       -24"},
      {-127, "      -127"},        {9999999, " 9,999,999"},
      {10000000, "10,000,000"},    {100000000, "%100,000,000"},
      {-99999999, "%-99,999,999"}, {1234567890123456, "%1,234,567,890,123,456"},
      {0.5, "         1"},         {2.5, "         3"},  // away from zero, not to the even one
      {0.49, "         0"},        {0.06, "         0"},
      {1234567.5, " 1,234,568"},   {9999999.5, "10,000,000"},
      {16777216, "16,777,216"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupedNumber(c.value), c.text) << c.value;
  }
}

TEST(NumberFormsTest, DateText) {
  EXPECT_EQ(DateText({1994, 7, 4}), "07-04-1994");
  EXPECT_EQ(DateText({2000, 12, 31}), "12-31-2000");
}

// Fifty hundredths or more add a second, and the carry runs through minutes and hours. It does not
// wrap at midnight: 23:59:59.50 gives 24:00:00.
TEST(NumberFormsTest, TimeTextRoundsTheHundredths) {
  struct Case {
    ClockTime time;
    const char* text;
  } cases[] = {
      {{23, 15, 7, 0}, "23:15:07"},   {{23, 59, 59, 50}, "24:00:00"},
      {{23, 59, 59, 99}, "24:00:00"}, {{23, 59, 59, 49}, "23:59:59"},
      {{12, 0, 0, 49}, "12:00:00"},   {{12, 59, 59, 50}, "13:00:00"},
      {{9, 5, 30, 50}, "09:05:31"},   {{0, 0, 0, 0}, "00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeText(c.time), c.text) << c.text;
  }
}

// The expected column is half of 80 minus the length, with halves going to the even number: 17
// gives 31.5 and so 32, 19 gives 30.5 and so 30. Length 81 gives -0.5, which ends at 0.
TEST(NumberFormsTest, CentreColumnGoesToTheEvenNeighbour) {
  struct Case {
    int length;
    int column;
  } cases[] = {
      {16, 32}, {17, 32}, {18, 31}, {19, 30}, {0, 40}, {1, 40},
      {3, 38},  {78, 1},  {79, 0},  {80, 0},  {81, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentreColumn(c.length), c.column) << c.length;
  }
}

}  // namespace
}  // namespace dlcount
