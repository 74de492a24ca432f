/*
 * Answers clock reads from one of three sources. Now() takes the moment held in `fixed` first,
 * then the one parsed from DLCOUNT_TEST_CLOCK, then the system's local time, and the two
 * wall-clock readers each return one half of it. MonotonicMs() stands apart: neither override
 * touches it.
 */
#include "platform/clock.h"

#include <time.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace dlcount {

namespace {

struct Moment {
  ClockDate date;
  ClockTime time;
};

std::optional<Moment> fixed;

// Reads exactly `width` digits at *pos (unsigned: no sign is taken).
bool Digits(std::string_view text, size_t* pos, size_t width, int* value) {
  if (*pos + width > text.size()) return false;
  const char* begin = text.data() + *pos;
  unsigned result = 0;
  // from_chars stops at the first character that is no digit, so the end is checked too: for "1-"
  // with width 2 it reads 1 and stops one short, which is refused.
  auto [end, error] = std::from_chars(begin, begin + width, result);
  if (error != std::errc() || end != begin + width) return false;
  *pos += width;
  *value = static_cast<int>(result);
  return true;
}

bool Expect(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

std::optional<Moment> MomentFromEnvironment() {
  const char* value = std::getenv("DLCOUNT_TEST_CLOCK");
  if (value == nullptr) return std::nullopt;
  Moment m;
  if (!ParseClock(value, &m.date, &m.time)) return std::nullopt;
  return m;
}

Moment Now() {
  if (fixed) return *fixed;
  static const std::optional<Moment> from_environment = MomentFromEnvironment();
  if (from_environment) return *from_environment;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  Moment m;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 1 become 2024 and 2.
  m.date = ClockDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  // A leap second shows as :59, as the old clock could not count to 60.
  m.time = ClockTime{local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                     static_cast<int>(now.tv_nsec / 10000000)};
  return m;
}

}  // namespace

bool ParseClock(std::string_view text, ClockDate* date, ClockTime* time) {
  size_t pos = 0;
  ClockDate d;
  ClockTime t;
  if (!Digits(text, &pos, 4, &d.year) || !Expect(text, &pos, '-') ||
      !Digits(text, &pos, 2, &d.month) || !Expect(text, &pos, '-') ||
      !Digits(text, &pos, 2, &d.day) || !Expect(text, &pos, ' ') ||
      !Digits(text, &pos, 2, &t.hour) || !Expect(text, &pos, ':') ||
      !Digits(text, &pos, 2, &t.minute) || !Expect(text, &pos, ':') ||
      !Digits(text, &pos, 2, &t.second)) {
    return false;
  }
  // The fraction may be left out, but anything after the seconds must be a point and exactly two
  // digits: ".001" leaves a "1" over and fails below.
  if (pos < text.size()) {
    if (!Expect(text, &pos, '.') || !Digits(text, &pos, 2, &t.hundredths)) return false;
  }
  if (pos != text.size()) return false;
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return false;
  }
  *date = d;
  *time = t;
  return true;
}

ClockTime ReadClockTime() { return Now().time; }

ClockDate ReadClockDate() { return Now().date; }

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so a 32-bit time_t cannot overflow; 12 s and 345678901 ns give
  // 12345.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void FixClock(ClockDate date, ClockTime time) { fixed = Moment{date, time}; }

void UnfixClock() { fixed.reset(); }

}  // namespace dlcount
