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
  // Why the built-in interpreter failed, in one line, wherever its messages
  // went (also with "> nul"); empty on success and for an external one.
  std::string failure_reason;
};

// What a caller knows of a command's files, for the built-in interpreter.
struct CommandOptions {
  // The one source of a COPY is a scratch file of this process that nothing
  // else writes, made anew each time and deleted by the next command. The
  // destination may then take the source's file itself, under a second
  // name, instead of a copy of its bytes; nothing is synced to the disk
  // (SyncFileSystemsOf does that once for the run).
  bool scratch_source = false;
};

// Runs `command_line` and waits for it, the stop key unwatched meanwhile.
// With COMSPEC set, that program is started directly (never through a shell;
// searched in PATH when the name has no directory) with the two arguments
// "/C" and the line, sharing the environment and the standard streams; its
// exit status is the result (128 + signal when it was killed) and
// console_text stays empty. Without COMSPEC the built-in interpreter runs the
// line in this process.
// A line longer than 124 characters throws Failure("cannot run command",
// line, ...) before anything runs; an interpreter that cannot be started
// throws Failure("cannot start command interpreter", comspec, reason).
CommandResult ExecuteCommand(std::string_view command_line, CommandOptions options = {});

// When the file `name` reaches has other names too, gives `name` a new file
// with the same bytes, as COPY makes it (written beside it and renamed over
// it), so that writing it in place cannot reach the others. Errors are
// ignored: it runs while a stop unwinds.
void SeparateFromOtherNames(std::string_view name);

// True when commands run in this process (COMSPEC is not set): they then
// never touch the terminal or the keyboard themselves.
bool CommandsRunInProcess();

// The built-in interpreter, command words in any case:
//   COPY SRC DEST   DEST gets SRC's bytes through a temporary file beside it
//                   that is renamed into place: DEST is old or new, never part.
//   COPY A+B DEST   DEST gets A's bytes, then B's ("A + B" also works, and so
//                   do more sources). When DEST is A, B is appended to A in
//                   place, and on any failure A is cut back to its old
//                   length; bytes appended to B while it is copied are
//                   taken too (a few rounds at most). Missing sources are
//                   left out while one exists.
//   DEL NAME        DeleteFiles(NAME); ERASE is the same.
// An optional trailing "> nul" (any case) discards the interpreter's
// messages, "> FILE" writes them to FILE; otherwise they are returned in
// console_text. Messages end in CR LF; COPY reports "        1 file(s)
// copied", DEL nothing. All names go through the file-name layer; DEST and
// FILE must be valid short names.
// Returns status 0 on success and 1 on any failure (missing source,
// unwritable destination, nothing to delete, unknown command, bad syntax),
// with a one-line message naming the file. Never throws.
CommandResult RunBuiltinCommand(std::string_view command_line, CommandOptions options = {});

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_COMMAND_H_
