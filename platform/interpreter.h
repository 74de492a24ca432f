// Starting the external command interpreter, the one part of running a
// command that each host does its own way.
#ifndef DLCOUNT_PLATFORM_INTERPRETER_H_
#define DLCOUNT_PLATFORM_INTERPRETER_H_

#include <string>
#include <string_view>

namespace dlcount {

// Starts `comspec` with "/C" and `command_line`, sharing the environment and
// the standard streams, and waits for it (stop signals are passed on to
// it). Returns its exit status, 128 + signal when it was killed. Throws
// Failure when it cannot be started, and SignalStop or BreakRequested when a
// stop signal ended it.
int SpawnInterpreter(const std::string& comspec, std::string_view command_line);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_INTERPRETER_H_
