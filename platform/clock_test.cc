/*
 * Checks which texts ParseClock takes and which source a clock read prefers. The first test runs a
 * table of good and bad texts; the second sets the environment variable, then lays a fixed moment
 * over it.
 */
#include "platform/clock.h"

#include <cstdlib>

#include "gtest/gtest.h"

namespace dlcount {
namespace {

TEST(ClockTest, ParsesTheTestClockForm) {
  struct Case {
    const char* text;
    bool valid;
    int year, month, day, hour, minute, second, hundredths;
  } cases[] = {
      {"2024-02-29 23:59:58.07", true, 2024, 2, 29, 23, 59, 58, 7},
      {"1994-07-04 00:00:00", true, 1994, 7, 4, 0, 0, 0, 0},
      {"2024-13-01 00:00:00.00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-01-01 24:00:00.00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-01-01 12:60:00.00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-1-01 12:00:00.00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-01-01T12:00:00.00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-01-01 12:00:00.0", false, 0, 0, 0, 0, 0, 0, 0},
      {"2024-01-01 12:00:00.001", false, 0, 0, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0, 0, 0},
  };
  // Rows marked invalid are checked for the refusal alone; their zeros merely fill the struct.
  for (const Case& c : cases) {
    ClockDate date;
    ClockTime time;
    ASSERT_EQ(ParseClock(c.text, &date, &time), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(date.year, c.year) << c.text;
    EXPECT_EQ(date.month, c.month) << c.text;
    EXPECT_EQ(date.day, c.day) << c.text;
    EXPECT_EQ(time.hour, c.hour) << c.text;
    EXPECT_EQ(time.minute, c.minute) << c.text;
    EXPECT_EQ(time.second, c.second) << c.text;
    EXPECT_EQ(time.hundredths, c.hundredths) << c.text;
  }
}

TEST(ClockTest, TheEnvironmentAndFixClockOverrideTheLocalClock) {
  ::setenv("DLCOUNT_TEST_CLOCK", "2001-09-08 07:06:05.43", 1);
  ClockDate date = ReadClockDate();
  ClockTime time = ReadClockTime();
  // Packing the fields into one number compares them all at once: 2001 * 10000 + 9 * 100 + 8 is
  // 20010908.
  EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, 20010908);
  // Likewise 7000000 + 60000 + 500 + 43 is 7060543; the leading zero of the hour is lost.
  EXPECT_EQ(time.hour * 1000000 + time.minute * 10000 + time.second * 100 + time.hundredths,
            7060543);

  // The variable is still set here, so these values show that the fixed moment wins over it.
  FixClock(ClockDate{1999, 12, 31}, ClockTime{23, 59, 59, 99});
  EXPECT_EQ(ReadClockDate().year, 1999);
  EXPECT_EQ(ReadClockTime().hundredths, 99);
  UnfixClock();

  // A malformed value is ignored: the local clock shows through.
  ::setenv("DLCOUNT_TEST_CLOCK", "tomorrow", 1);
  EXPECT_GE(ReadClockDate().year, 2020);
  ::unsetenv("DLCOUNT_TEST_CLOCK");
  ClockTime now = ReadClockTime();
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
}

}  // namespace
}  // namespace dlcount
