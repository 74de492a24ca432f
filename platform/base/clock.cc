/*
 * Gives the local date and time from the first source that has one: a moment set with FixClock,
 * then the one in the environment, then the system clock. Now() makes that choice at each reading,
 * so a date and a time read by separate calls can fall on either side of midnight. MonotonicMs
 * stands apart, and neither override moves it.
 */
#include "platform/base/clock.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/base/os_calls.h"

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
  auto [end, error] = std::from_chars(begin, begin + width, result);
  // The end is checked too, since from_chars is content with fewer digits: of "1-" it reads 1 and
  // stops one byte short of a width of 2.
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
  // Malformed text counts as no setting, so the system clock is used.
  if (!ParseClock(value, &m.date, &m.time)) return std::nullopt;
  return m;
}

Moment Now() {
  if (fixed) return *fixed;
  // Filled at the first reading that finds no fixed clock, and kept even when it is empty; a later
  // change of the variable has no effect.
  static const std::optional<Moment> from_environment = MomentFromEnvironment();
  if (from_environment) return *from_environment;
  // Seconds and hundredths come from this one reading, so they belong together: a remainder of
  // 430000000 ns gives 43 hundredths.
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  std::tm local{};
  OsLocalTime(now_ns / 1000000000, &local);
  Moment m;
  m.date = ClockDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  // A leap second shows as :59, as the old clock could not count to 60.
  m.time = ClockTime{local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                     static_cast<int>(now_ns % 1000000000 / 10000000)};
  return m;
}

}  // namespace

bool ParseClock(std::string_view text, ClockDate* date, ClockTime* time) {
  size_t pos = 0;
  // Parsed into locals first, so that the caller's values stay untouched when the text is refused.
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
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FixClock(ClockDate date, ClockTime time) { fixed = Moment{date, time}; }

void UnfixClock() { fixed.reset(); }

}  // namespace dlcount
