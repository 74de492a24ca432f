// The program's lines on standard error.
#ifndef DLCOUNT_APP_ERROR_LINE_H_
#define DLCOUNT_APP_ERROR_LINE_H_

#include <string_view>

namespace dlcount {

// Writes "dlcount: <text>" and a line end to standard error.
void PrintErrorLine(std::string_view text);

}  // namespace dlcount

#endif  // DLCOUNT_APP_ERROR_LINE_H_
