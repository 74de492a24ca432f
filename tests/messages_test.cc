// End to end: what the operator reads when something is wrong, or when the
// figures are few. A file is named as typed or as the configuration spells
// it, a relative one with the directory it was looked for in, a read that
// failed with its line or record, and every count with the right noun.
#include <gtest/gtest.h>

#include <map>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

// Lines joined with LF, each ended by one.
std::string Lf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// One command line, the files it finds and what it must print. Cases() fills the fields by
// position, so their order must match the table's.
struct MessageCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> args;  // "{dir}" in one is the board's directory
  // In the table, 1 is for a file that cannot be opened or read, 2 for a refused command line and
  // 0 for a finished run.
  int status;
  std::string err;  // "{in}" is the board's " (in DIR)", "{dir}" its directory
  // Holds S in place of the seconds. A failing case leaves it out, and the empty default then
  // demands that nothing went to standard output.
  std::string out = "";
};

// The items have 1 + 6 + 12 + 6 + 10 + 10 = 45 characters. With six LF and three blanks behind
// them the data ends at byte 54, with six CR LF at byte 60, so changing an item's length changes
// both messages.
const std::vector<std::string> kSixLines = {"3",      "DL.LOG",      "BULLETIN.BBS",
                                            "DL.ARC", "FILES\\DIR1", "FILES\\DIR2"};

// Where data ends too soon, the byte a message gives is the size of the data: three items in CR LF
// lines make 3 + 8 + 2 = 13. Lines and records count from one.
std::vector<MessageCase> Cases() {
  // The entry carries no download line, which is why the dry run reports one added instead of a
  // count raised.
  const std::string listing = CrLf({Entry("A.ZIP")});
  // The first line has seven fields; eight records of eight fields follow.
  std::string shifted = "(D),1,2,USER,A.ZIP,6,7\r\n";
  for (int i = 0; i < 8; ++i) shifted += CrLf({Download("A.ZIP")});
  // Gives the singular nouns something to count: A.ZIP and MOVED.ZIP are the 2 downloads, UP.ZIP
  // the upload, MAIL.QWK the excluded name, and MOVED.ZIP is the name without an entry in DIR1.
  const std::map<std::string, std::string> board = {
      {"DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"})},
      {"DL.LOG", CrLf({Download("A.ZIP"), Download("MOVED.ZIP"), "(U),1,2,USER,UP.ZIP,6,7,OK",
                       Download("MAIL.QWK")})},
      {"DIR1", listing}};
  return {
      {"a configuration no file has is named as typed, not in capitals",
       {},
       {"dlcont.cfg"},
       1,
       "dlcount: cannot open configuration file dlcont.cfg{in}: No such file or directory\n"},
      {"an absolute path needs no directory",
       {},
       {"{dir}/nodir/dlcount.cfg"},
       1,
       "dlcount: cannot open configuration file {dir}/nodir/dlcount.cfg: No such file or "
       "directory\n"},
      {"a relative listing says where it was looked for",
       {{"DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "FILES\\DIR1", "FILES\\DIR4"})},
        {"DL.LOG", ""},
        {"FILES/DIR1", listing}},
       {"DL.CFG"},
       1,
       "dlcount: listing FILES\\DIR4{in}: No such file or directory\n"},
      {"blanks behind the last line of an LF configuration",
       {{"DL.CFG", Lf(kSixLines) + "   "}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read configuration file DL.CFG{in}: the data ends where a field must "
       "start at line 7, byte 54\n"},
      {"blanks behind the last line of a CR LF configuration",
       {{"DL.CFG", CrLf(kSixLines) + "   "}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read configuration file DL.CFG{in}: the data ends where a field must "
       "start at line 7, byte 60\n"},
      {"a configuration of three items",
       {{"DL.CFG", CrLf({"0", "DL.LOG", ""})}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read configuration file DL.CFG{in}: the configuration has 3 items; it "
       "needs at least 4: the data ends where a field must start at line 4, byte 13\n"},
      {"a configuration of one item",
       {{"DL.CFG", Lf({"0"})}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read configuration file DL.CFG{in}: the configuration has 1 item; it "
       "needs at least 4: the data ends where a field must start at line 2, byte 2\n"},
      {"a number out of range",
       {{"DL.CFG", "1E999,DL.LOG,,DL.ARC,DIR1\r\n"}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read configuration file DL.CFG{in}: number out of range at line 1, "
       "byte 6\n"},
      {"a log record cut short by the end",
       {{"DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"})},
        {"DL.LOG", CrLf({Download("A.ZIP"), "(D),1,2,USER,B.ZIP,6"})},
        {"DIR1", listing}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read download log DL.LOG{in}: the data ends where a field must start at "
       "record 2, byte 49; the record on line 2 holds 6 fields\n"},
      {"a log whose records went out of step on its first line",
       {{"DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"})},
        {"DL.LOG", shifted},
        {"DIR1", listing}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read download log DL.LOG{in}: the data ends where a field must start at "
       "record 9, byte 240; the record on line 1 holds 7 fields\n"},
      {"an empty line at the end of the log",
       {{"DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"})},
        {"DL.LOG", CrLf({Download("A.ZIP"), ""})},
        {"DIR1", listing}},
       {"DL.CFG"},
       1,
       "dlcount: cannot read download log DL.LOG{in}: the data ends where a field must start at "
       "record 2, byte 29; the record on line 2 holds 1 field\n"},
      {"--help with an argument",
       {},
       {"--help=foo"},
       2,
       "dlcount: option '--help' takes no argument (dlcount --help lists the options)\n"},
      {"--version with an argument",
       {},
       {"--version=1", "DL.CFG"},
       2,
       "dlcount: option '--version' takes no argument (dlcount --help lists the options)\n"},
      {"--dry-run with an argument, abbreviated",
       {},
       {"--dry=yes", "DL.CFG"},
       2,
       "dlcount: option '--dry-run' takes no argument (dlcount --help lists the options)\n"},
      {"an abbreviation of two options",
       {},
       {"--ver", "DL.CFG"},
       2,
       "dlcount: option '--ver' is ambiguous: --version, --verbose (dlcount --help lists the "
       "options)\n"},
      {"an unknown summary form",
       {},
       {"--summary=xml", "DL.CFG"},
       2,
       "dlcount: unknown summary form '--summary=xml' (--summary or --summary=json)\n"},
      {"the summary of a run of one of each",
       board,
       {"--summary", "DL.CFG"},
       0,
       "",
       "summary: 2 downloads counted, 1 upload and 1 excluded name skipped, 1 listing replaced, "
       "0 left alone, 1 entry changed, 1 name matched no entry, S seconds\n"},
      {"the dry run of one of each",
       board,
       {"--dry-run", "DL.CFG"},
       0,
       "",
       "listing DIR1\n  A.ZIP: download line added (1)\ntotal: 2 downloads counted, 1 entry "
       "changes in 1 of 1 listing\n1 name matched no entry:\n  MOVED.ZIP 1 download\n"},
  };
}

// Fills in the markers of an argument or expected text. This has to wait until the board exists,
// because its directory is not known before.
std::string Placed(std::string text, const Board& board) {
  const std::string dir = board.dir().string();
  // Each search starts again at the front, so the loop relies on the directory's own path not
  // holding the marker. The 5 is the length of {dir}.
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return board.InDir(text);
}

TEST(Messages, NameTheFileAsTypedTheDirectoryTheLineAndTheRightNoun) {
  for (const MessageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new board for each case, so that a file written for one cannot be found by the next.
    Board board;
    for (const auto& [name, bytes] : c.files) board.Write(name, bytes);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Placed(arg, board));
    const RunResult run = board.Run(DLCOUNT_BIN, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, Placed(c.err, board));
    // The time differs between runs, so SecondsAs puts S where the figure stood before the texts
    // are compared.
    EXPECT_EQ(SecondsAs(run.out, "S"), c.out);
  }
}

}  // namespace
}  // namespace dlcount::testing
