#include "textio/text_ops.h"

namespace dlcount {

std::string_view TrimLeft(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view TrimRight(std::string_view text) {
  size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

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

}  // namespace dlcount
