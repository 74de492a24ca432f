// The local clock, behind one small interface so that tests can fix it.
#ifndef DLCOUNT_PLATFORM_BASE_CLOCK_H_
#define DLCOUNT_PLATFORM_BASE_CLOCK_H_

#include <cstdint>
#include <string_view>

namespace dlcount {

struct ClockTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct ClockDate {
  int year = 1980, month = 1, day = 1;
};

// Each reads the clock at the moment it is called. When the environment
// variable DLCOUNT_TEST_CLOCK held "YYYY-MM-DD HH:MM:SS.hh" at the first
// reading (it is read once), or a clock was fixed with FixClock, that moment
// is returned instead.
ClockTime ReadClockTime();
ClockDate ReadClockDate();

// Fixes the clock at one moment until UnfixClock(); takes precedence over
// DLCOUNT_TEST_CLOCK.
void FixClock(ClockDate date, ClockTime time);
void UnfixClock();

// Milliseconds of a steady clock that no setting of the time moves, for
// intervals.
int64_t MonotonicMs();

// Parses "YYYY-MM-DD HH:MM:SS.hh" (the ".hh" may be left out). Returns false
// for any other form or a field out of range.
bool ParseClock(std::string_view text, ClockDate* date, ClockTime* time);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_CLOCK_H_
