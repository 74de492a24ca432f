// The built-in command interpreter: the old platform's COPY and DEL, run in
// this process.
#ifndef DLCOUNT_PLATFORM_COMMANDS_BUILTIN_COMMANDS_H_
#define DLCOUNT_PLATFORM_COMMANDS_BUILTIN_COMMANDS_H_

#include <string_view>

#include "platform/commands/command.h"

namespace dlcount {

// Runs one command line, command words in any case:
//   COPY SRC DEST   DEST gets SRC's bytes through a temporary file beside it
//                   that is renamed into place: DEST is old or new, never part
//                   (file_replace.h).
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

// For the interpreter as a program of its own: the stop signals
// (HandleStopSignals, signals.h) cut an append in place back to its old
// length and then end the process by the signal; without an append they end
// it at once. Test hook, read here once: DLCOUNT_TEST_HOLD_APPEND=
// FILE makes an append in place, after its bytes are written, create
// FILE.waiting and wait until FILE exists.
void TakeBackAppendsOnStopSignals();

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_COMMANDS_BUILTIN_COMMANDS_H_
