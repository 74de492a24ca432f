#include "textio/number_forms.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dlcount {

namespace {

// The decimal expansion of a non-negative finite value to 16 significant
// digits: digits[0..15] and the power of ten of digits[0]. Exact for whole
// numbers below 10^16; printf rounds the exact binary value correctly.
struct Expansion {
  char digits[16];
  int exponent;
};

Expansion Expand(double magnitude) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15e", magnitude);
  // text is "d.ddddddddddddddde[+-]XX".
  Expansion expansion;
  expansion.digits[0] = text[0];
  for (int i = 1; i < 16; ++i) expansion.digits[i] = text[i + 1];
  expansion.exponent = std::atoi(text + 18);
  return expansion;
}

// The decimal digits of a whole number, in front of `end`; returns where
// they begin.
char* WholeDigits(uint64_t whole, char* end) {
  do {
    *--end = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  return end;
}

}  // namespace

std::string NumberText(float value) {
  std::string text(value < 0 ? "-" : " ");
  double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0) return text + "0";
  // Counts and counters: a whole number of at most seven digits is written
  // plainly, digit for digit, which is what the rounding below gives for it.
  if (magnitude < 1e7 && magnitude == std::floor(magnitude)) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* begin = WholeDigits(static_cast<uint64_t>(magnitude), end);
    text.append(begin, end);
    return text;
  }
  if (!std::isfinite(magnitude)) return text + (std::isnan(magnitude) ? "NAN" : "INF");

  Expansion expansion = Expand(magnitude);
  char* d = expansion.digits;
  int point = expansion.exponent + 1;  // digits in front of the decimal point
  // Seven significant digits, rounded by the eighth with carry.
  if (d[7] >= '5') {
    int i = 6;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {
      d[0] = '1';
      ++point;
    }
  }
  int count = 7;
  while (count > 1 && d[count - 1] == '0') --count;
  std::string digits(d, count);
  int last_power = point - count;

  if (point <= 7 && last_power >= -7 && last_power <= 7) {
    if (point >= count) {
      text += digits;
      text.append(point - count, '0');
    } else if (point > 0) {
      text.append(digits, 0, point);
      text += '.';
      text.append(digits, point, std::string::npos);
    } else {
      text += '.';
      text.append(-point, '0');
      text += digits;
    }
    return text;
  }

  text += digits[0];
  if (count > 1) {
    text += '.';
    text.append(digits, 1, std::string::npos);
  }
  int power = point - 1;
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
  return text + exponent;
}

std::string PrintForm(float value) { return NumberText(value) + " "; }

std::string GroupedNumber(double value) {
  std::string digits;
  double magnitude = std::fabs(value);
  if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
    // Whole numbers, the byte counters among them, need no rounding.
    char text[24];
    char* end = text + sizeof text;
    if (magnitude != 0) digits.assign(WholeDigits(static_cast<uint64_t>(magnitude), end), end);
  } else if (magnitude != 0 && std::isfinite(magnitude)) {
    Expansion expansion = Expand(magnitude);
    int point = expansion.exponent + 1;
    if (point >= 16) {
      digits.assign(expansion.digits, 16);
      digits.append(point - 16, '0');
    } else {
      if (point > 0) digits.assign(expansion.digits, point);
      // Whole by the first fractional digit, away from zero.
      char first_fraction = point >= 0 ? expansion.digits[point] : '0';
      if (first_fraction >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
          ++digits[i];
        } else {
          digits.insert(digits.begin(), '1');
        }
      }
    }
  }
  if (digits.empty()) digits.push_back('0');

  std::string text;
  if (value < 0) text += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  constexpr size_t kWidth = 10;
  if (text.size() > kWidth) return "%" + text;
  return std::string(kWidth - text.size(), ' ') + text;
}

std::string DateText(const ClockDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

std::string TimeText(const ClockTime& time) {
  long seconds = time.hour * 3600L + time.minute * 60L + time.second;
  if (time.hundredths >= 50) ++seconds;  // the hour does not wrap: 24:00:00
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

int CentreColumn(int length) {
  // 40 - length / 2, an exact half going to the even neighbour.
  int twice = 80 - length;
  if (twice % 2 == 0) return twice / 2;
  int below = (twice - 1) / 2;  // the lower neighbour, also below zero
  return below % 2 == 0 ? below : below + 1;
}

}  // namespace dlcount
