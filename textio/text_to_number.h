// The text-to-number rule of numeric fields and download counts, and single
// precision, in which every number the program reads is kept.
#ifndef DLCOUNT_TEXTIO_TEXT_TO_NUMBER_H_
#define DLCOUNT_TEXTIO_TEXT_TO_NUMBER_H_

#include <optional>
#include <string_view>

namespace dlcount {

// The numeric value of the text, 0 when it holds none. Returns nullopt when
// the number is beyond the double range.
std::optional<double> TextToNumber(std::string_view text);

// A double kept in single precision: rounded to the nearest float; beyond
// the float range it becomes an infinity of its sign.
float ToSingle(double value);

}  // namespace dlcount

#endif  // DLCOUNT_TEXTIO_TEXT_TO_NUMBER_H_
