/*
 * Turns the interpreter's configured name into the program to start, and builds the failure thrown
 * when that cannot be done.
 */
#include "platform/commands/interpreter.h"

#include "platform/files/file_names.h"

namespace dlcount {

std::string InterpreterProgram(const std::string& comspec, bool* search) {
  // An empty name is not searched for: like one with a drive or directory, it goes to ResolveName.
  WrittenName written = SplitWrittenName(comspec);
  *search = !comspec.empty() && written.drive.empty() && written.directory.empty();
  std::string program = comspec;
  if (!*search) {
    std::string reason;
    if (!ResolveName(comspec, NameUse::kRead, &program, &reason)) {
      throw CannotStartInterpreter(comspec, reason);
    }
  }
  return program;
}

Failure CannotStartInterpreter(const std::string& comspec, const std::string& reason) {
  return Failure("", "",
                 "cannot start the command interpreter " + ShownPath(comspec) + ": " + reason);
}

}  // namespace dlcount
