/*
 * Keeps arguments and environment values as copies, byte for byte.
 */
#include <cstdlib>

#include "platform/base/arguments.h"

namespace dlcount {

ProgramArguments::ProgramArguments(int argc, char** argv) : arguments_(argv, argv + argc) {
  // Comes last, since the pointers lead into strings that must not move any more.
  PointAtArguments();
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace dlcount
