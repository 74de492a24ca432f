// dlcmd: the built-in command interpreter as a program of its own, started as
// "dlcmd /C COMMAND-LINE" like the old platform's interpreter.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/arguments.h"
#include "platform/base/fault.h"
#include "platform/base/os_calls.h"
#include "platform/commands/builtin_commands.h"
#include "platform/commands/command.h"

int main(int host_argc, char** host_argv) {
  dlcount::ProgramArguments arguments(host_argc, host_argv);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  std::string_view option = argc >= 2 ? argv[1] : "";
  if (option != "/C" && option != "/c") {
    std::fputs("usage: dlcmd /C COMMAND-LINE\n", stderr);
    return 2;
  }
  dlcount::TraceFileCallsFromEnvironment();
  dlcount::ArmFaultFromEnvironment();
  dlcount::TakeBackAppendsOnStopSignals();
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  if (line.size() > dlcount::kMaxCommandLength) {
    std::fputs("dlcmd: command line longer than 124 characters\n", stderr);
    return 1;
  }
  dlcount::CommandResult result = dlcount::RunBuiltinCommand(line);
  // Messages end in CR LF for the board's console; a Linux stream wants LF.
  std::string text;
  for (size_t i = 0; i < result.console_text.size(); ++i) {
    char c = result.console_text[i];
    if (c == '\r' && i + 1 < result.console_text.size() && result.console_text[i + 1] == '\n') {
      continue;
    }
    text += c;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 && result.status == 0) return 1;
  // Why it failed reaches the operator also when "> nul" or "> FILE" took
  // the messages away from the console.
  if (result.status != 0 && !result.failure_reason.empty() &&
      result.console_text.find(result.failure_reason) == std::string::npos) {
    std::fprintf(stderr, "dlcmd: %s\n", result.failure_reason.c_str());
  }
  return result.status;
}
