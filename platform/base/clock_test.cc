/*
 * Checks clock texts against a table in the test's own process, and the choice between
 * environment, fixed and local clock in child processes. A child leaves through _Exit, and its
 * exit code is the only result the parent judges, as the empty pattern accepts whatever it prints.
 */
#include "platform/base/clock.h"

#include <cstdlib>

#include "gtest/gtest.h"
#include "platform/base/os_calls.h"

namespace dlcount {
namespace {

// The valid rows include a leap day and a text without hundredths, which must read as 0. The
// refused ones have a field out of range, a wrong separator, a digit too few or too many, or no
// text at all.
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
  for (const Case& c : cases) {
    ClockDate date;
    ClockTime time;
    ASSERT_EQ(ParseClock(c.text, &date, &time), c.valid) << c.text;
    // A refused text has no fields to compare; the zeros in its row are fillers.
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

// Two decimal places for month and day keep dates distinct: 2001-09-08 becomes 20010908.
int DateNumber(ClockDate d) { return d.year * 10000 + d.month * 100 + d.day; }
// 07:06:05.43 becomes 7060543, so one comparison covers all four fields.
int TimeNumber(ClockTime t) {
  return t.hour * 1000000 + t.minute * 10000 + t.second * 100 + t.hundredths;
}

// The environment is read once, at the first reading, so each case runs in a
// process of its own, started afresh; its exit code has a bit for each check
// that failed.
TEST(ClockTest, TheEnvironmentIsReadOnceAndFixClockOverridesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exit code of 5, for example, is 1 and 4: the environment's moment was not returned, and
  // FixClock did not override it.
  EXPECT_EXIT(
      {
        OsSetEnvironment("DLCOUNT_TEST_CLOCK", "2001-09-08 07:06:05.43");
        bool from_environment =
            DateNumber(ReadClockDate()) == 20010908 && TimeNumber(ReadClockTime()) == 7060543;
        OsSetEnvironment("DLCOUNT_TEST_CLOCK", "1999-01-01 00:00:00.00");
        bool read_once = DateNumber(ReadClockDate()) == 20010908;
        FixClock(ClockDate{1999, 12, 31}, ClockTime{23, 59, 59, 99});
        bool fixed = ReadClockDate().year == 1999 && ReadClockTime().hundredths == 99;
        UnfixClock();
        bool unfixed = DateNumber(ReadClockDate()) == 20010908;
        std::_Exit((from_environment ? 0 : 1) | (read_once ? 0 : 2) | (fixed ? 0 : 4) |
                   (unfixed ? 0 : 8));
      },
      testing::ExitedWithCode(0), "");
}

TEST(ClockTest, AMalformedEnvironmentLetsTheLocalClockShowThrough) {
  // A fresh process is needed here too, since a failed parse is remembered just as a good one is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The local clock can only be bounded: a year from 2020 on rules out ClockDate's default of
  // 1980.
  EXPECT_EXIT(
      {
        OsSetEnvironment("DLCOUNT_TEST_CLOCK", "tomorrow");
        bool local_date = ReadClockDate().year >= 2020;
        ClockTime now = ReadClockTime();
        bool local_time = now.hundredths >= 0 && now.hundredths <= 99;
        std::_Exit((local_date ? 0 : 1) | (local_time ? 0 : 2));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dlcount
