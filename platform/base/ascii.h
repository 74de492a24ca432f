// ASCII case, as the old platform compared file names and command words:
// only the letters a-z and A-Z have a case; every other byte is itself. And
// the blanks that texts are trimmed of.
#ifndef DLCOUNT_PLATFORM_BASE_ASCII_H_
#define DLCOUNT_PLATFORM_BASE_ASCII_H_

#include <string>
#include <string_view>

namespace dlcount {

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The capital of an ASCII letter; any other byte unchanged.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with its ASCII letters in capitals.
inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

// Equality of two texts with ASCII letters in either case.
constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The blank of listings and configuration lines: byte 32 alone.
constexpr bool IsSpace(char c) { return c == ' '; }
// The blanks between the words of a command line: byte 32 and the Tab.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// `text` without the bytes at its start, at its end, or at both, for which
// `is_blank` holds.
template <typename IsBlank>
constexpr std::string_view TrimStart(std::string_view text, IsBlank is_blank) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}
template <typename IsBlank>
constexpr std::string_view TrimEnd(std::string_view text, IsBlank is_blank) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}
template <typename IsBlank>
constexpr std::string_view TrimBoth(std::string_view text, IsBlank is_blank) {
  return TrimEnd(TrimStart(text, is_blank), is_blank);
}

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_ASCII_H_
