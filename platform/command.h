// Command execution through the command interpreter: the program named by
// COMSPEC, started directly with "/C" and the command line, or else the
// built-in interpreter in this process.
#ifndef DLCOUNT_PLATFORM_COMMAND_H_
#define DLCOUNT_PLATFORM_COMMAND_H_

#include <string>
#include <string_view>

namespace dlcount {

inline constexpr size_t kMaxCommandLength = 124;

struct CommandResult {
  int status = 0;            // the interpreter's exit status; 0 is success
  std::string console_text;  // what the built-in interpreter showed on the console
};

// Runs `command_line` and waits for it. A line longer than 124 characters
// throws Failure("cannot run command", line, ...) before anything runs; so
// does an interpreter that cannot be started.
CommandResult ExecuteCommand(std::string_view command_line);

// The built-in interpreter: COPY SRC DEST, COPY A+B DEST, DEL NAME, each with
// an optional "> nul" or "> FILE". Returns status 0 on success and 1 on any
// failure, with a one-line message in console_text (or in the redirection
// file). Never throws.
CommandResult RunBuiltinCommand(std::string_view command_line);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_COMMAND_H_
