#include "textio/text_ops.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/ascii.h"

namespace dlcount {

// Every line of every listing is trimmed, and description lines start with
// 31 blanks: eight at a time, then one by one. (find_first_not_of with a set
// of one asks memchr once per character.)
std::string_view TrimLeft(std::string_view text) {
  constexpr uint64_t kEightBlanks = 0x2020202020202020ull;
  size_t start = 0;
  for (uint64_t word; start + 8 <= text.size(); start += 8) {
    std::memcpy(&word, text.data() + start, 8);
    if (word != kEightBlanks) break;
  }
  return TrimStart(text.substr(start), IsSpace);
}

std::string_view TrimRight(std::string_view text) { return TrimEnd(text, IsSpace); }

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string_view FirstChars(std::string_view text, size_t n) { return text.substr(0, n); }

std::string_view LastChars(std::string_view text, size_t n) {
  return n >= text.size() ? text : text.substr(text.size() - n);
}

std::string_view MidChars(std::string_view text, size_t start, size_t n) {
  // A start of 0 is taken as 1: there is no position in front of the first.
  size_t index = start == 0 ? 0 : start - 1;
  if (index >= text.size()) return std::string_view();
  return text.substr(index, n);
}

size_t ContainmentPosition(std::string_view haystack, std::string_view needle) {
  if (haystack.empty()) return 0;
  size_t found = haystack.find(needle);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::string Counted(double count, std::string_view one, std::string_view many) {
  char number[48];
  std::snprintf(number, sizeof number, "%.0f ", count);
  return number + std::string(count == 1 ? one : many);
}

}  // namespace dlcount
