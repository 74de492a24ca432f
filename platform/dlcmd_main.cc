// dlcmd: the built-in command interpreter as a program of its own, started as
// "dlcmd /C <command line>" like the old platform's interpreter.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/builtin_commands.h"
#include "platform/fault.h"

int main(int argc, char** argv) {
  std::string_view option = argc >= 2 ? argv[1] : "";
  if (option != "/C" && option != "/c") {
    std::fputs("usage: dlcmd /C <command line>\n", stderr);
    return 1;
  }
  dlcount::ArmFaultFromEnvironment();
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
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
  return result.status;
}
