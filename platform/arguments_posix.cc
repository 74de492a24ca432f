/*
 * Copies main's arguments and the environment values into strings of its own; a variable set to
 * nothing gives an empty string, not nullopt.
 */
#include <cstdlib>

#include "platform/arguments.h"

namespace dlcount {

ProgramArguments::ProgramArguments(int argc, char** argv) : arguments_(argv, argv + argc) {
  for (std::string& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace dlcount
