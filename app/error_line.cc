/*
 * Prints one prefixed line; the precision bounds text lacking a terminator.
 */
#include "app/error_line.h"

#include <cstdio>

namespace dlcount {

void PrintErrorLine(std::string_view text) {
  std::fprintf(stderr, "dlcount: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace dlcount
