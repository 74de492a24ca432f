// The command line: options, then the configuration path as the one operand
// (several operands are joined with blanks, as the old platform handed over
// its command tail).
#ifndef DLCOUNT_APP_OPTIONS_H_
#define DLCOUNT_APP_OPTIONS_H_

#include <string>

namespace dlcount {

// What --summary prints after a successful run.
enum class SummaryForm {
  kNone,
  kLine,  // --summary: one line of figures
  kJson,  // --summary=json: the same figures as one JSON object
};

struct Options {
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool verbose = false;
  bool discard_journal = false;  // --discard-journal: start afresh, the journal dropped unread
  SummaryForm summary = SummaryForm::kNone;
  bool operand_given = false;
  std::string tail;   // the operands joined with blanks
  std::string error;  // one line for an option that is wrong as given
};

// Parses argv with getopt_long: -h/--help, -V/--version, -n/--dry-run,
// -s/--summary[=json], -v/--verbose, --discard-journal; `--` ends the
// options. An unknown or
// ambiguous option, an argument to an option that takes none and an unknown
// summary form set `error` to a line that names the option as given, and
// parsing stops there.
Options ParseOptions(int argc, char** argv);

// "usage: dlcount [OPTION]... CONFIGURATION-FILE": the line --help starts
// with and a missing operand prints, without a line end.
const char* UsageLine();

// The usage text for --help, ending with a newline.
std::string UsageText();

}  // namespace dlcount

#endif  // DLCOUNT_APP_OPTIONS_H_
