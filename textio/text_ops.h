// The small text operations used everywhere. Blanks are byte 32 only.
#ifndef DLCOUNT_TEXTIO_TEXT_OPS_H_
#define DLCOUNT_TEXTIO_TEXT_OPS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace dlcount {

std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);
std::string_view Trim(std::string_view text);

// The first / last n characters; the whole text when it is shorter.
std::string_view FirstChars(std::string_view text, size_t n);
std::string_view LastChars(std::string_view text, size_t n);

// n characters from position `start` (counted from 1); fewer when the text is
// shorter, empty when `start` lies behind the end.
std::string_view MidChars(std::string_view text, size_t start, size_t n);

// 1-based position of the first occurrence of `needle` in `haystack`, 0 when
// there is none; 0 when `haystack` is empty (even for an empty needle), 1 for
// an empty needle in a non-empty haystack.
size_t ContainmentPosition(std::string_view haystack, std::string_view needle);

// A whole count and its noun for a message: "1 item", "3 items", "0 items".
std::string Counted(double count, std::string_view one, std::string_view many);

}  // namespace dlcount

#endif  // DLCOUNT_TEXTIO_TEXT_OPS_H_
