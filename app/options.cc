#include "app/options.h"

#include <getopt.h>

namespace dlcount {

namespace {

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"summary", no_argument, nullptr, 's'},
    {nullptr, 0, nullptr, 0},
};

// The option as typed, for the error line: getopt_long keeps only its index.
std::string OffendingOption(int argc, char** argv, int index, int short_option) {
  if (short_option != 0 && short_option != '?') return std::string("-") + char(short_option);
  if (index >= 1 && index <= argc) return argv[index - 1];
  return "?";
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options options;
  opterr = 0;
  optind = 0;  // a fresh scan, also when called more than once
  for (;;) {
    const int c = getopt_long(argc, argv, "hVns", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case 'n':
        options.dry_run = true;
        break;
      case 's':
        options.summary = true;
        break;
      default:
        options.error = "unknown option " + OffendingOption(argc, argv, optind, optopt) +
                        " (dlcount --help lists the options)";
        return options;
    }
  }
  for (int i = optind; i < argc; ++i) {
    if (options.operand_given) options.tail += ' ';
    options.tail += argv[i];
    options.operand_given = true;
  }
  return options;
}

const char* UsageText() {
  return "usage: dlcount [OPTION]... CONFIGURATION-FILE\n"
         "Counts the board's downloads into its file listings, writes its bulletin\n"
         "and archives its log, all or nothing.\n"
         "\n"
         "  -n, --dry-run  show the counts a run would change; change nothing\n"
         "  -s, --summary  one line of figures on standard output after a run\n"
         "  -h, --help     this text\n"
         "  -V, --version  the program's version\n"
         "\n"
         "Exit status: 0 done (or stopped with F10), 1 failed, 2 unknown option,\n"
         "128+N stopped by signal N.\n";
}

}  // namespace dlcount
