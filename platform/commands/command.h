// Command execution through the command interpreter: the program named by
// DLCOUNT_COMSPEC, started directly with "/C" and the command line, or else the
// built-in interpreter (builtin_commands.h) in this process.
#ifndef DLCOUNT_PLATFORM_COMMANDS_COMMAND_H_
#define DLCOUNT_PLATFORM_COMMANDS_COMMAND_H_

#include <string>
#include <string_view>

// SeparateFromOtherNames and the rule of scratch sources.
#include "platform/files/file_replace.h"

namespace dlcount {

inline constexpr size_t kMaxCommandLength = 124;

// The environment variable that names an external command interpreter. It is
// the program's own: COMSPEC, which other software sets, changes nothing.
inline constexpr const char* kComspecVariable = "DLCOUNT_COMSPEC";

struct CommandResult {
  int status = 0;            // the interpreter's exit status; 0 is success
  std::string console_text;  // what the built-in interpreter showed on the console
  // Why the built-in interpreter failed, in one line, wherever its messages
  // went (also with "> nul"); empty on success and for an external one.
  std::string failure_reason;
};

// What a caller knows of a command's files, for the built-in interpreter.
struct CommandOptions {
  // The one source of a COPY is a scratch file (file_replace.h): the
  // destination may then take the source's file itself, under a second
  // name, instead of a copy of its bytes; nothing is synced to the disk
  // (FileSystemSync does that once for the run).
  bool scratch_source = false;
};

// Runs `command_line` and waits for it, the stop key unwatched meanwhile.
// With DLCOUNT_COMSPEC set, that program is started directly (never through a shell;
// searched in PATH when the name has no directory) with the two arguments
// "/C" and the line, sharing the environment and the standard streams; its
// exit status is the result (128 + signal when it was killed) and
// console_text stays empty. Without it the built-in interpreter runs the
// line in this process.
// A stop signal marked while the interpreter runs (before the commit point,
// DeferStops) is passed on to it, and SIGKILL follows 10 seconds later; an
// interpreter ended by SIGINT, SIGTERM or SIGHUP throws SignalStop (or
// BreakRequested for the break key's Ctrl+C).
// A line longer than 124 characters throws Failure("cannot run command",
// line, ...) before anything runs; an interpreter that cannot be started
// throws a Failure whose reason is "cannot start the command interpreter
// COMSPEC: REASON".
CommandResult ExecuteCommand(std::string_view command_line, CommandOptions options = {});

// True when commands run in this process (DLCOUNT_COMSPEC is not set): they then
// never touch the terminal or the keyboard themselves.
bool CommandsRunInProcess();

// True when a COPY onto a symbolic link writes the file the link leads to,
// as the built-in interpreter and dlcmd do; another interpreter may replace
// the link itself.
bool CopiesFollowLinks();

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_COMMANDS_COMMAND_H_
