// Running a command of the command interpreter on the status screen's console.
#ifndef DLCOUNT_REPLACE_COMMAND_CONSOLE_H_
#define DLCOUNT_REPLACE_COMMAND_CONSOLE_H_

#include <string>
#include <string_view>

#include "display/screen_events.h"
#include "platform/commands/command.h"

namespace dlcount {

// What the console does around every command: before it, the terminal shows
// the final state and the stop key is not watched; after it, keys typed
// meanwhile are discarded and the stop key is watched again.
class CommandWatch {
 public:
  virtual ~CommandWatch() = default;
  virtual void CommandStarting() = 0;
  virtual void CommandEnded() = 0;
};

// For runs without a console of their own (tests, tools).
class NoCommandWatch : public CommandWatch {
 public:
  void CommandStarting() override {}
  void CommandEnded() override {}
};

// Runs `command_line` through the command interpreter between the watch's
// two calls; what the built-in interpreter shows lands at the cursor.
// Returns the command's result. Throws Failure when the command cannot be run.
CommandResult RunCommandOnConsole(std::string_view command_line, ScreenEvents& screen,
                                  CommandWatch& watch, CommandOptions options = {});

// The reason a failed command gives an operator: the interpreter's own
// message when there is one, else the command and its status.
std::string CommandFailure(std::string_view command_line, const CommandResult& result);

}  // namespace dlcount

#endif  // DLCOUNT_REPLACE_COMMAND_CONSOLE_H_
