/*
 * Runs an interpreter command with the watch told before and after it, hands the command's output
 * to the screen, and words a failed result for the operator.
 */
#include "replace/command_console.h"

#include "platform/commands/command.h"

namespace dlcount {

namespace {
// The destructor makes the closing call, so the watch hears of the end also when ExecuteCommand()
// throws.
class CommandScope {
 public:
  explicit CommandScope(CommandWatch& watch) : watch_(watch) { watch_.CommandStarting(); }
  ~CommandScope() { watch_.CommandEnded(); }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  CommandWatch& watch_;
};
}  // namespace

CommandResult RunCommandOnConsole(std::string_view command_line, ScreenEvents& screen,
                                  CommandWatch& watch, CommandOptions options) {
  CommandResult result;
  {
    // The scope ends with this block, so CommandEnded() comes before the text is shown.
    CommandScope scope(watch);
    result = ExecuteCommand(command_line, options);
  }
  if (!result.console_text.empty()) screen.ConsoleText(result.console_text);
  return result;
}

std::string CommandFailure(std::string_view command_line, const CommandResult& result) {
  std::string text = "the command \"" + std::string(command_line) + "\" failed";
  if (!result.failure_reason.empty()) {
    text += " (" + result.failure_reason + ")";
  } else {
    // For example: the command "del X" failed with status 1.
    text += " with status " + std::to_string(result.status);
  }
  return text;
}

}  // namespace dlcount
