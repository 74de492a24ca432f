#include "textio/text_to_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace dlcount {

namespace {

bool IsIgnoredInNumber(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// A walk along the text of a decimal number, which passes over blanks, tabs,
// CRs and LFs wherever they stand.
struct Cursor {
  std::string_view text;
  size_t at = 0;

  void SkipIgnored() {
    while (at < text.size() && IsIgnoredInNumber(text[at])) ++at;
  }
  // The next byte that is not passed over, or 0 at the end; a NUL byte in
  // the text ends a number as the end does.
  char Next() {
    SkipIgnored();
    return at < text.size() ? text[at] : '\0';
  }
  // A '+' or '-' at the cursor is taken; true for a '-'.
  bool TakeSign() {
    char c = at < text.size() ? text[at] : '\0';
    if (c == '+' || c == '-') ++at;
    return c == '-';
  }
};

// `digits` is the text behind the '&': "H1F", "O17" or "17" (octal alike);
// the digits of the base up to the first byte that is not one, no blanks.
std::optional<double> AmpersandNumber(std::string_view digits) {
  int base = 8;
  size_t i = 0;
  if (!digits.empty() && (digits[0] == 'H' || digits[0] == 'h')) {
    base = 16;
    ++i;
  } else if (!digits.empty() && (digits[0] == 'O' || digits[0] == 'o')) {
    ++i;
  }
  double value = 0;
  for (; i < digits.size() && DigitValue(digits[i]) < base; ++i) {
    value = value * base + DigitValue(digits[i]);
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Most numbers are whole and short: fewer than 15 digits, then nothing that
// could go on with the number. Their value is exact without the general
// road; nullopt for any other number.
std::optional<double> ShortWholeNumber(Cursor cursor) {
  double whole = 0;
  size_t count = 0;
  cursor.SkipIgnored();
  for (; cursor.at < cursor.text.size() && IsDigit(cursor.text[cursor.at]) && count < 15;
       ++cursor.at, ++count) {
    whole = whole * 10 + (cursor.text[cursor.at] - '0');
  }
  if (count == 0 || count == 15) return std::nullopt;
  char next = cursor.Next();
  if (IsDigit(next) || next == '.' || IsExponentLetter(next)) return std::nullopt;
  return whole;
}

// A decimal number as its significant digits (leading zeros left out) and a
// power of ten: value = digits * 10^scale.
struct Decimal {
  std::string digits;
  long long scale = 0;
  bool any_digit = false;  // a zero counts, though it is not significant
};

// Digits with at most one point; stops at the first other byte.
Decimal ReadMantissa(Cursor& cursor) {
  Decimal decimal;
  bool seen_point = false;
  for (char c = cursor.Next(); c != '\0'; ++cursor.at, c = cursor.Next()) {
    if (IsDigit(c)) {
      decimal.any_digit = true;
      if (c != '0' || !decimal.digits.empty()) decimal.digits += c;
      if (seen_point) --decimal.scale;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  return decimal;
}

// The exponent behind an exponent letter at the cursor, 0 when there is none.
long long ReadExponent(Cursor& cursor) {
  if (!IsExponentLetter(cursor.Next())) return 0;
  ++cursor.at;
  cursor.SkipIgnored();
  bool negative = cursor.TakeSign();
  // Far beyond any double; the cap only keeps the sum from overflowing.
  constexpr long long kExponentCap = 100000000;
  long long exponent = 0;
  for (char c = cursor.Next(); IsDigit(c); ++cursor.at, c = cursor.Next()) {
    if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
  }
  return negative ? -exponent : exponent;
}

// The magnitude of a decimal with significant digits; nullopt beyond the
// double range.
std::optional<double> Magnitude(const Decimal& decimal) {
  // Power of ten of the first significant digit decides overflow against
  // underflow, which gives 0.
  long long leading_power = decimal.scale + static_cast<long long>(decimal.digits.size()) - 1;
  if (leading_power > 400) return std::nullopt;
  if (leading_power < -400) return 0.0;
  std::string number = decimal.digits + "e" + std::to_string(decimal.scale);
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    if (leading_power > 0) return std::nullopt;
    return 0.0;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> TextToNumber(std::string_view text) {
  size_t lead = text.find_first_not_of(" \t\n");
  if (lead != std::string_view::npos && text[lead] == '&') {
    return AmpersandNumber(text.substr(lead + 1));
  }
  Cursor cursor{text};
  cursor.SkipIgnored();
  bool negative = cursor.TakeSign();
  if (std::optional<double> whole = ShortWholeNumber(cursor)) {
    return negative ? -*whole : *whole;
  }
  Decimal decimal = ReadMantissa(cursor);
  if (!decimal.any_digit) return 0.0;
  decimal.scale += ReadExponent(cursor);
  if (decimal.digits.empty()) return negative ? -0.0 : 0.0;
  std::optional<double> magnitude = Magnitude(decimal);
  if (!magnitude) return std::nullopt;
  return negative ? -*magnitude : *magnitude;
}

float ToSingle(double value) {
  // Halfway between the largest float and the next power of two: from here
  // on, rounding to nearest gives infinity.
  constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
  if (value >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (value <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace dlcount
