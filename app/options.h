// The command line: options, then the configuration path as the one operand
// (several operands are joined with blanks, as the old platform handed over
// its command tail).
#ifndef DLCOUNT_APP_OPTIONS_H_
#define DLCOUNT_APP_OPTIONS_H_

#include <string>

namespace dlcount {

struct Options {
  bool help = false;
  bool version = false;
  bool summary = false;
  bool dry_run = false;
  bool operand_given = false;
  std::string tail;   // the operands joined with blanks
  std::string error;  // one line for an unknown option or a missing argument
};

// Parses argv with getopt_long: -h/--help, -V/--version, -n/--dry-run,
// -s/--summary; `--`
// ends the options. On an unknown option sets `error` and stops parsing.
Options ParseOptions(int argc, char** argv);

// The usage text for --help, ending with a newline.
const char* UsageText();

}  // namespace dlcount

#endif  // DLCOUNT_APP_OPTIONS_H_
