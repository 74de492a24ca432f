// How numbers and clock values become text.
#ifndef DLCOUNT_TEXTIO_NUMBER_FORMS_H_
#define DLCOUNT_TEXTIO_NUMBER_FORMS_H_

#include <string>

#include "platform/base/clock.h"

namespace dlcount {

// Sign position ("-" or a blank) followed by the digits of `value` rounded to
// 7 significant digits, in plain or exponent notation: " 5", "-24",
// " 1.677722E+07", " .5".
std::string NumberText(float value);

// NumberText followed by one blank.
std::string PrintForm(float value);

// The pattern "##,###,###": ten characters, right-aligned, digits grouped by
// commas, a "-" before a negative value's first digit; a text needing more
// than ten positions is written whole behind a "%".
std::string GroupedNumber(double value);

// "MM-DD-YYYY".
std::string DateText(const ClockDate& date);

// "HH:MM:SS", the hundredths rounded into the seconds; the hour does not wrap
// (23:59:59.50 gives "24:00:00").
std::string TimeText(const ClockTime& time);

// The screen column at which a text of `length` characters starts when
// centred on 80 columns: 40 - length / 2, an exact half going to the even one.
int CentreColumn(int length);

}  // namespace dlcount

#endif  // DLCOUNT_TEXTIO_NUMBER_FORMS_H_
