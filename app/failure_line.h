// The line a failure leaves on standard error, behind "dlcount: ".
#ifndef DLCOUNT_APP_FAILURE_LINE_H_
#define DLCOUNT_APP_FAILURE_LINE_H_

#include <string>
#include <string_view>

#include "platform/base/failure.h"

namespace dlcount {

// True for a path the old platform takes from the current directory: one
// that, behind any drive letter, does not start with `\` or `/`.
bool IsRelativePath(std::string_view path);

// failure.what(), and for a relative path the directory it was looked for
// in behind the path: "listing FILES\DIR4 (in /srv/bbs): No such file or
// directory". What() alone when the current directory cannot be found out.
std::string FailureLine(const Failure& failure);

}  // namespace dlcount

#endif  // DLCOUNT_APP_FAILURE_LINE_H_
