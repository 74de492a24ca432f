#include "app/options.h"

#include <getopt.h>

#include <string_view>

namespace dlcount {

namespace {

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"summary", optional_argument, nullptr, 's'},
    {"verbose", no_argument, nullptr, 'v'},
    {"discard-journal", no_argument, nullptr, 'D'},
    {nullptr, 0, nullptr, 0},
};

constexpr std::string_view kHint = " (dlcount --help lists the options)";

// The line for an option getopt_long refused. It tells the case by optopt:
// a long option's own letter when it was given an argument it takes none
// (no short option can be refused: none takes an argument), 0 for a long
// option it does not know or cannot tell from another, which is then the
// word before optind, and any other letter for an unknown short option.
std::string OptionError(int argc, char** argv) {
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && optopt == o.val) {
      return "option '--" + std::string(o.name) + "' takes no argument";
    }
  }
  if (optopt != 0 || optind < 1 || optind > argc) {
    return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
  }
  const std::string_view given = argv[optind - 1];
  const std::string_view name = given.substr(2, given.find('=') - 2);
  std::string matches;
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && std::string_view(o.name).starts_with(name)) {
      matches += std::string(matches.empty() ? "" : ", ") + "--" + o.name;
    }
  }
  if (!name.empty() && matches.find(',') != std::string::npos) {
    return "option '--" + std::string(name) + "' is ambiguous: " + matches;
  }
  return "unknown option '" + std::string(given) + "'";
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options options;
  opterr = 0;
  optind = 0;  // a fresh scan, also when called more than once
  for (;;) {
    const int c = getopt_long(argc, argv, "hVnsv", kLongOptions, nullptr);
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
      case 'v':
        options.verbose = true;
        break;
      case 'D':
        options.discard_journal = true;
        break;
      case 's':
        if (optarg == nullptr) {
          options.summary = SummaryForm::kLine;
        } else if (std::string_view(optarg) == "json") {
          options.summary = SummaryForm::kJson;
        } else {
          options.error = "unknown summary form '--summary=" + std::string(optarg) +
                          "' (--summary or --summary=json)";
          return options;
        }
        break;
      default:
        options.error = OptionError(argc, argv) + std::string(kHint);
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

const char* UsageLine() { return "usage: dlcount [OPTION]... CONFIGURATION-FILE"; }

std::string UsageText() {
  return std::string(UsageLine()) +
         "\n"
         "Counts the board's downloads into its file listings, writes its bulletin\n"
         "and archives its log, all or nothing.\n"
         "\n"
         "  -n, --dry-run         show the counts a run would change; change nothing\n"
         "  -s, --summary         one line of figures on standard output after a run\n"
         "      --summary=json    the same figures as one JSON object\n"
         "  -v, --verbose         list the downloaded names that matched no entry\n"
         "      --discard-journal start afresh: drop the journal of an interrupted run\n"
         "                        unread, once the board is put as wanted by hand\n"
         "  -h, --help            this text\n"
         "  -V, --version         the program's version\n"
         "\n"
         "Exit status: 0 done (or stopped with F10), 1 failed, 2 wrong usage,\n"
         "128+N stopped by signal N.\n";
}

}  // namespace dlcount
