// Running a command of the command interpreter on the status screen's console.
#ifndef DLCOUNT_DISPLAY_COMMAND_CONSOLE_H_
#define DLCOUNT_DISPLAY_COMMAND_CONSOLE_H_

#include <string_view>

#include "display/screen_events.h"
#include "platform/command.h"

namespace dlcount {

// Runs `command_line` through the command interpreter: the screen shows its
// final state first and the stop key is not watched while the command runs;
// what the built-in interpreter shows lands at the cursor. Returns the
// command's result. Throws Failure when the command cannot be run.
CommandResult RunCommandOnConsole(std::string_view command_line, ScreenEvents& screen,
                                  CommandOptions options = {});

// The reason a failed command gives an operator: the interpreter's own
// message when there is one, else the command and its status.
std::string CommandFailure(std::string_view command_line, const CommandResult& result);

}  // namespace dlcount

#endif  // DLCOUNT_DISPLAY_COMMAND_CONSOLE_H_
