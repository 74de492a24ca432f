/*
 * Sends a command line to the interpreter that DLCOUNT_COMSPEC names or, when that is not set, to
 * the built-in one.
 */
#include "platform/commands/command.h"

#include <optional>
#include <string>

#include "platform/base/arguments.h"
#include "platform/base/ascii.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/commands/builtin_commands.h"
#include "platform/commands/interpreter.h"

namespace dlcount {

bool CommandsRunInProcess() { return !EnvironmentValue(kComspecVariable).has_value(); }

bool CopiesFollowLinks() {
  const std::optional<std::string> comspec = EnvironmentValue(kComspecVariable);
  if (!comspec) return true;
  std::string_view program = *comspec;
  // Cuts off drive and directory: C:\BIN\DLCMD.EXE becomes DLCMD.EXE, which matches below, while a
  // bare name has no separator and stays whole.
  const size_t last = program.find_last_of("/\\:");
  if (last != std::string_view::npos) program.remove_prefix(last + 1);
  return EqualIgnoringCase(program, "dlcmd") || EqualIgnoringCase(program, "dlcmd.exe");
}

CommandResult ExecuteCommand(std::string_view command_line, CommandOptions options) {
  // A line of 124 characters still runs and one of 125 throws, before either interpreter is
  // started.
  if (command_line.size() > kMaxCommandLength) {
    throw Failure("cannot run command", std::string(command_line),
                  "command line longer than 124 characters");
  }
  StopKeySuspension suspended;  // a press while a command runs is no stop
  const std::optional<std::string> comspec = EnvironmentValue(kComspecVariable);
  if (!comspec) return RunBuiltinCommand(command_line, options);
  CommandResult result;
  result.status = SpawnInterpreter(*comspec, command_line);
  return result;
}

}  // namespace dlcount
