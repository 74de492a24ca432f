// Starting the external command interpreter, the one part of running a
// command that each host does its own way.
#ifndef DLCOUNT_PLATFORM_COMMANDS_INTERPRETER_H_
#define DLCOUNT_PLATFORM_COMMANDS_INTERPRETER_H_

#include <string>
#include <string_view>

#include "platform/base/failure.h"

namespace dlcount {

// Starts `comspec` with "/C" and `command_line`, sharing the environment and
// the standard streams, and waits for it (stop signals are passed on to
// it). Returns its exit status, 128 + signal when it was killed. Throws
// Failure when it cannot be started, and SignalStop or BreakRequested when a
// stop signal ended it.
int SpawnInterpreter(const std::string& comspec, std::string_view command_line);

// For the hosts' SpawnInterpreter (interpreter.cc):
// The program `comspec` names: a bare name is left to the host's search for
// programs (*search set), any other is resolved as the file-name layer
// resolves names. Throws CannotStartInterpreter's failure when it cannot be.
std::string InterpreterProgram(const std::string& comspec, bool* search);
// The failure names the interpreter in its reason, which the command's own
// failure ("cannot replace listing ...") carries on.
Failure CannotStartInterpreter(const std::string& comspec, const std::string& reason);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_COMMANDS_INTERPRETER_H_
