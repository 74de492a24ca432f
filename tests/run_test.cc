// End to end: the run as a whole, its finishing commands and its failures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

// A board of three listings under BBS/, configured by `config`.
void WriteThreeListings(const Board& board, const std::string& config) {
  // The log names A.ZIP twice, B.ZIP once and C.ZIP not at all, which gives the counts 2, 1 and 0
  // that ExpectThreeListingsDone looks for.
  board.Write("BBS/DL.LOG", CrLf({Download("A.ZIP"), Download("B.ZIP"), Download("A.ZIP")}));
  // Earlier bytes in the archive let a test tell appending the log from overwriting the archive.
  board.Write("LOGS/DL.ARC", "old archive\r\n");
  // The three heading lines go with the "3" that begins each configuration passed in here; change
  // one and the other must follow.
  board.Write("BBS/DIR1", CrLf({"Head 1", "Head 2", "Head 3", Entry("A.ZIP")}));
  board.Write("BBS/DIR2", CrLf({"Head 1", "Head 2", "Head 3", Entry("B.ZIP")}));
  board.Write("BBS/DIR3", CrLf({"Head 1", "Head 2", "Head 3", Entry("C.ZIP")}));
  board.Write("DL.CFG", config);
}

// `log` must be read from the board before the run, because a finished run deletes the file. The
// archive is expected at LOGS/DL.ARC, so a test that configures another archive cannot use this
// check.
void ExpectThreeListingsDone(const Board& board, const std::string& log) {
  EXPECT_EQ(board.Read("BBS/DIR1"),
            CrLf({"Head 1", "Head 2", "Head 3", Entry("A.ZIP"), DownloadLine("2")}));
  EXPECT_EQ(board.Read("BBS/DIR2"),
            CrLf({"Head 1", "Head 2", "Head 3", Entry("B.ZIP"), DownloadLine("1")}));
  // An entry that the log never names still gets a download line, with the count 0.
  EXPECT_EQ(board.Read("BBS/DIR3"),
            CrLf({"Head 1", "Head 2", "Head 3", Entry("C.ZIP"), DownloadLine("0")}));
  // Comparing all the bytes also catches a log that was appended twice.
  EXPECT_EQ(board.Read("LOGS/DL.ARC"), "old archive\r\n" + log);
  EXPECT_FALSE(board.Exists("BBS/DL.LOG"));
  // Both spellings are checked because they are two different files where file names are case
  // sensitive.
  EXPECT_FALSE(board.Exists("NAMES.DAT"));
  EXPECT_FALSE(board.Exists("names.DAT"));
}

// The same seven items are given once as a line each and once as a single line with commas; both
// must lead to the same board. The empty third item means that no bulletin is configured.
TEST(Run, ConfigurationWorkedExampleInBothForms) {
  const std::string seven_lines = CrLf({"3", "C:\\BBS\\DL.LOG", "", "C:\\LOGS\\DL.ARC",
                                        "C:\\BBS\\DIR1", "C:\\BBS\\DIR2", "C:\\BBS\\DIR3"});
  const std::string one_line =
      CrLf({"3,C:\\BBS\\DL.LOG,,C:\\LOGS\\DL.ARC,C:\\BBS\\DIR1,C:\\BBS\\DIR2,C:\\BBS\\DIR3"});
  for (const std::string& config : {seven_lines, one_line}) {
    Board board;
    // Drive letters and backslashes name paths below the board here.
    std::string relative = config;
    // Each pass cuts one three-character prefix and searches again from the start, so
    // C:\BBS\DL.LOG becomes BBS\DL.LOG; the loop ends when no prefix is left.
    for (size_t at; (at = relative.find("C:\\")) != std::string::npos;) relative.erase(at, 3);
    WriteThreeListings(board, relative);
    std::string log = board.Read("BBS/DL.LOG");
    // The file was written as DL.CFG, so this call also needs the name to be found whatever the
    // case of its letters.
    RunResult run = board.Dlcount("dl.cfg");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectThreeListingsDone(board, log);
  }
}

TEST(Run, ListingsUpToTheFirstEmptyEntryAreRewritten) {
  Board board;
  // The empty item after DIR3 ends the list. BBS\MISSING stands behind it and is never created,
  // yet the run must succeed.
  WriteThreeListings(board, CrLf({"3", "BBS\\DL.LOG", "", "LOGS\\DL.ARC", "BBS\\DIR1", "BBS\\DIR2",
                                  "BBS\\DIR3", "", "BBS\\MISSING"}));
  std::string log = board.Read("BBS/DL.LOG");
  RunResult run = board.Dlcount("DL.CFG");
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectThreeListingsDone(board, log);
}

TEST(Run, ArchiveIsCreatedOnTheFirstRunAndBulletinWritten) {
  Board board;
  // LOGS/NEW.ARC does not exist yet, so afterwards it must hold the log's bytes and nothing else.
  // The paths use forward slashes here, where the test above has backslashes.
  WriteThreeListings(board, CrLf({"3", "BBS/DL.LOG", "BBS/BULLETIN.BBS", "LOGS/NEW.ARC", "BBS/DIR1",
                                  "BBS/DIR2", "BBS/DIR3"}));
  std::string log = board.Read("BBS/DL.LOG");
  RunResult run = board.Dlcount("DL.CFG");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.Read("LOGS/NEW.ARC"), log);
  std::string bulletin = board.Read("BBS/BULLETIN.BBS");
  // A reverse search limited to position 0 can match only at the very start, so this is a prefix
  // test; the error messages below are checked in the same way.
  EXPECT_EQ(bulletin.rfind("@CLS@\r\n", 0), 0u);
  EXPECT_EQ(std::count(bulletin.begin(), bulletin.end(), '\n'), 18);
  // Without its four-character colour codes every box line is 79 columns,
  // framed in columns 2 and 78.
  std::vector<std::string> lines;
  // Only text that ends in CR LF becomes a line. Finding 18 such lines, after counting 18 line
  // feeds above, proves that no line feed stands without its carriage return.
  for (size_t start = 0, end; (end = bulletin.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bulletin.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 18u);
  const std::string frame = "\xda\xbf\xc0\xd9\xb3\xc3\xb4";
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string visible;
    for (size_t at = 0; at < lines[i].size();) {
      // A colour code is "@X" and two more characters: "@X0ADownloaded" counts as the 10 visible
      // characters of "Downloaded".
      if (lines[i].compare(at, 2, "@X") == 0) {
        at += 4;
      } else {
        visible += lines[i][at++];
      }
    }
    // This has to stop the test on a short line, because index 77 is read below. Indexes count
    // from 0, so 1 and 77 are columns 2 and 78.
    ASSERT_EQ(visible.size(), 79u) << "line " << i + 1;
    EXPECT_NE(frame.find(visible[1]), std::string::npos) << "line " << i + 1;
    EXPECT_NE(frame.find(visible[77]), std::string::npos) << "line " << i + 1;
  }
}

TEST(Run, TwoRunsLeaveOnlyTheSecondBulletin) {
  Board board;
  board.Write("DIR1", CrLf({Entry("A.ZIP")}));
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "BULL.BBS", "DL.ARC", "DIR1"}));
  // The old bulletin is filler that no run would write. Had a run overwritten only its front, both
  // sizes could still agree at 5000, and the check for a final line end is what would notice the
  // leftover x.
  board.Write("BULL.BBS", std::string(5000, 'x'));
  board.Write("DL.LOG", CrLf({Download("A.ZIP")}));
  ASSERT_EQ(board.Dlcount("DL.CFG", {{"DLCOUNT_TEST_CLOCK", "1994-07-04 23:15:07.00"}}).status, 0);
  std::string first = board.Read("BULL.BBS");
  // The first run archived and deleted its log, so the second needs a new one.
  board.Write("DL.LOG", CrLf({Download("A.ZIP"), Download("A.ZIP")}));
  ASSERT_EQ(board.Dlcount("DL.CFG", {{"DLCOUNT_TEST_CLOCK", "1994-07-05 01:02:03.00"}}).status, 0);
  std::string second = board.Read("BULL.BBS");
  // The clock value 1994-07-05 is shown as 07-05-1994. The first run's time must be gone, which
  // rules out a bulletin that was appended to.
  EXPECT_NE(second.find("01:02:03"), std::string::npos);
  EXPECT_NE(second.find("07-05-1994"), std::string::npos);
  EXPECT_EQ(second.find("23:15:07"), std::string::npos);
  EXPECT_EQ(second.size(), first.size());
  EXPECT_EQ(second.substr(second.size() - 2), "\r\n");
}

TEST(Run, ExternalInterpreterGivesTheSameResult) {
  Board builtin, external;
  for (const Board* board : {&builtin, &external}) {
    WriteThreeListings(*board, CrLf({"3", "BBS\\DL.LOG", "BBS\\BULL", "LOGS\\DL.ARC", "BBS\\DIR1",
                                     "BBS\\DIR2", "BBS\\DIR3"}));
  }
  // Both runs need the same fixed clock, since the bulletin shows the time and the boards are
  // compared byte for byte.
  const std::map<std::string, std::string> clock = {
      {"DLCOUNT_TEST_CLOCK", "2026-12-22 10:00:00.00"}};
  // A plain COMSPEC, which other software sets, leaves the built-in one in charge.
  auto builtin_env = clock;
  // This path cannot be started. Given in DLCOUNT_COMSPEC it makes a run fail, as a case further
  // down shows, so status 0 here means that COMSPEC was not used.
  builtin_env["COMSPEC"] = "/nonexistent/shell";
  ASSERT_EQ(builtin.Dlcount("DL.CFG", builtin_env).status, 0);
  auto env = clock;
  env["DLCOUNT_COMSPEC"] = DLCMD_BIN;
  RunResult run = external.Dlcount("DL.CFG", env);
  ASSERT_EQ(run.status, 0) << run.err;
  // The sets of names must match first; otherwise the loop over one board's files could miss an
  // extra file on the other.
  EXPECT_EQ(builtin.Files(), external.Files());
  for (const std::string& name : builtin.Files()) {
    EXPECT_EQ(builtin.Read(name), external.Read(name)) << name;
  }
}

TEST(Run, FailedArchiveKeepsTheLogAndTakesTheRunBack) {
  Board board;
  // The script below gets the command text as its second argument, fails any that begins with
  // capital COPY and passes the others to the real interpreter. The message expected further down
  // requires the archive command to be the first one refused.
  WriteThreeListings(board, CrLf({"3", "BBS/DL.LOG", "", "LOGS/DL.ARC", "BBS/DIR1"}));
  // An interpreter whose archive command fails, as a full disk would make it.
  board.Write("SHELL",
              "#!/bin/sh\n"
              "case \"$2\" in COPY*) exit 1 ;; esac\n"
              "exec " DLCMD_BIN " \"$@\"\n");
  // Without execute permission the script could not be started, and the run would fail for another
  // reason than the one tested.
  std::filesystem::permissions(board.Path("SHELL"), std::filesystem::perms::owner_all);
  std::string log = board.Read("BBS/DL.LOG");
  RunResult run = board.Dlcount("DL.CFG", {{"DLCOUNT_COMSPEC", board.Path("SHELL").string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("dlcount: cannot archive download log BBS/DL.LOG", 0), 0u) << run.err;
  EXPECT_EQ(board.Read("BBS/DL.LOG"), log);
  EXPECT_FALSE(board.Exists("NAMES.DAT") || board.Exists("names.DAT"));
  EXPECT_FALSE(board.Exists("DLCOUNT.JNL"));
}

// Runs dlcount with `args` in the board's directory, its standard output
// and error on a pipe that nobody reads any more; returns its status.
int RunWithClosedPipes(const Board& board, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  int ends[2];
  // A child's exit status is never negative, so -1 can only mean that the pipe was not made. The
  // read end is closed before the fork, so neither process holds it and every write to the pipe
  // fails.
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes its buffered output a second time.
    if (::chdir(board.dir().c_str()) != 0) ::_exit(127);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::dup2(ends[1], 1);
    ::dup2(ends[1], 2);
    // The vector holds pointers into `args`, which must stay unchanged until execv; execv also
    // needs the null pointer that ends the list.
    std::vector<char*> argv = {const_cast<char*>(DLCOUNT_BIN)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(DLCOUNT_BIN, argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal is mapped as shells do it: SIGKILL, signal 9, gives 137, which cannot be
  // mistaken for the expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A scheduler whose pipe is gone: the run's work is done and its status is
// 0, though neither its note nor its summary could be written; the
// interpreter it starts has SIGPIPE's default action.
TEST(Run, ClosedPipesNeverFailAFinishedRun) {
  if (UnderWine()) GTEST_SKIP() << "Windows has no SIGPIPE";
  Board board;
  WriteThreeListings(
      board, CrLf({"3", "BBS\\DL.LOG", "", "LOGS\\DL.ARC", "BBS\\DIR1", "BBS\\DIR2", "BBS\\DIR3"}));
  const std::string log = board.Read("BBS/DL.LOG");
  // Each start of the interpreter appends its own mask of ignored signals to SIGNALS. An ignored
  // signal stays ignored across exec, so the mask shows what dlcount passed on.
  board.Write("SHELL",
              "#!/bin/sh\n"
              "grep SigIgn /proc/$$/status >> SIGNALS\n"
              "exec " DLCMD_BIN " \"$@\"\n");
  std::filesystem::permissions(board.Path("SHELL"), std::filesystem::perms::owner_all);
  const std::map<std::string, std::string> env = {
      {"DLCOUNT_COMSPEC", board.Path("SHELL").string()}};
  // Killed in the listing phase, so that the next run has a note to write.
  auto killed = env;
  // The number counts step boundaries, so it may have to move when steps are added to a run. The
  // status checked next shows that the kill happened, not in which phase.
  killed["DLCOUNT_TEST_KILL_AT"] = "30";
  ASSERT_EQ(board.Dlcount("DL.CFG", killed).status, 128 + SIGKILL);
  // This run has to deal with what the killed one left and still count the log once, as the exact
  // listings and archive checked next require.
  EXPECT_EQ(RunWithClosedPipes(board, {"--summary", "DL.CFG"}, env), 0);
  ExpectThreeListingsDone(board, log);
  std::istringstream lines(board.Read("SIGNALS"));
  int interpreters = 0;
  for (std::string line; std::getline(lines, line); ++interpreters) {
    // The line holds a tab and then a hexadecimal mask in which signal n is bit n - 1. SIGPIPE is
    // 13 on Linux, so a mask of 1000 would mean that it is ignored.
    const unsigned long ignored =
        std::strtoul(line.substr(line.find('\t') + 1).c_str(), nullptr, 16);
    EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0u) << line;
  }
  // With no recorded line the loop above would check nothing and pass.
  EXPECT_GT(interpreters, 0);
}

TEST(Run, CommandTailIsOnePathInCapitals) {
  Board board;
  board.Write("dl.cfg", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));
  board.Write("DL.LOG", "");
  board.Write("DIR1", CrLf({Entry("A.ZIP")}));
  // Leading blanks go, the case of the letters does not matter.
  EXPECT_EQ(board.Run(DLCOUNT_BIN, {"  Dl.Cfg"}).status, 0);
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("0")}));
  // Further words belong to the path.
  RunResult run = board.Run(DLCOUNT_BIN, {"dl.cfg", "extra"});
  EXPECT_EQ(run.status, 1);
  // The two arguments are joined by one blank into a single path, and the message repeats it in
  // the case in which it was typed.
  EXPECT_EQ(run.err, board.InDir("dlcount: cannot open configuration file dl.cfg extra{in}: No "
                                 "such file or directory\n"));
  // An empty argument still counts as an argument: it ends in status 1 for a file that cannot be
  // opened, not in the usage message with status 2.
  run = board.Run(DLCOUNT_BIN, {""});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("dlcount: cannot open configuration file", 0), 0u) << run.err;
}

TEST(Run, StaleTallyFilesInOtherSpellingsDoNotCount) {
  Board board;
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));
  board.Write("DL.LOG", CrLf({Download("FOO.ZIP")}));
  board.Write("DIR1", CrLf({Entry("FOO.ZIP")}));
  // The leftover files hold a name that is not in this log, padded with blanks to 12 characters.
  // The run must count only its own log, so FOO.ZIP gets exactly 1.
  board.Write("names.DAT", "BAR.ZIP     ");
  board.Write("NAMES.DAT", "BAR.ZIP     ");
  ASSERT_EQ(board.Dlcount("DL.CFG").status, 0);
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("FOO.ZIP"), DownloadLine("1")}));
  EXPECT_FALSE(board.Exists("NAMES.DAT"));
}

TEST(Run, UsageWithoutArgument) {
  Board board;
  RunResult run = board.Run(DLCOUNT_BIN, {});
  // Status 2 sets wrong usage apart from a run that failed, which gives 1. The board must stay
  // empty, so nothing may be created before the arguments are checked.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "usage: dlcount [OPTION]... CONFIGURATION-FILE\n");
  EXPECT_TRUE(board.Files().empty());
}

// Each bad input stops the run with status 1 and one line naming the
// problem, and changes nothing on the board.
TEST(Run, BadInputFailsWithOneLineAndLosesNothing) {
  struct BadCase {
    const char* name;
    // Left empty, no configuration is written and the run is given a name that does not exist.
    std::string config;
    std::string message;  // start of the line after "dlcount: "
    std::map<std::string, std::string> env;
  };
  // The entry already has a count and the log names it, so a run that went through would change
  // this listing.
  const std::string listing = CrLf({Entry("A.ZIP"), DownloadLine("5")});
  const std::string log = CrLf({Download("A.ZIP")});
  // The 139 in the expected message goes with this length of 60, so the two must change together.
  const std::string long_archive = std::string(60, 'A');
  std::string too_many = "0,DL.LOG,,DL.ARC";
  // After the four leading items come 2002 listings, one more than the limit of 2001.
  for (int i = 0; i < 2002; ++i) too_many += ",DIR1";
  const std::vector<BadCase> cases = {
      {"missing configuration", "", "cannot open configuration file nocfg{in}", {}},
      {"fewer than four items", CrLf({"0", "DL.LOG", ""}), "cannot read configuration file", {}},
      {"more than 2001 listings", CrLf({too_many}), "cannot read configuration file", {}},
      {"trailing blanks after the last line end",
       CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}) + "  ",
       "cannot read configuration file",
       {}},
      {"number beyond the double range",
       CrLf({"1E999", "DL.LOG", "", "DL.ARC", "DIR1"}),
       "cannot read configuration file",
       {}},
      {"no listing entries",
       CrLf({"0", "DL.LOG", "", "DL.ARC"}),
       "configuration file DL.CFG{in}: its first listing entry is empty",
       {}},
      {"bulletin name refused",
       CrLf({"0", "DL.LOG", "BULLETIN.TEXT", "DL.ARC", "DIR1"}),
       "bulletin BULLETIN.TEXT{in}: not a valid short file name",
       {}},
      {"archive command over 124 characters",
       CrLf({"0", "DL.LOG", "", long_archive, "DIR1"}),
       "archive " + long_archive + "{in}: its archive command would be 139 characters long",
       {}},
      {"interpreter cannot be started",
       CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}),
       "cannot replace listing DIR1",
       {{"DLCOUNT_COMSPEC", "/nonexistent/shell"}}},
      {"log in a missing directory",
       CrLf({"0", "NODIR\\DL.LOG", "", "DL.ARC", "DIR1"}),
       "download log NODIR\\DL.LOG{in}: its directory does not exist",
       {}},
  };
  for (const BadCase& c : cases) {
    // Each case gets a new board, so nothing left by one failure can affect the next.
    Board board;
    board.Write("DIR1", listing);
    board.Write("DL.LOG", log);
    board.Write("DL.ARC", "old\r\n");
    std::string config_name = "DL.CFG";
    if (c.config.empty())
      config_name = "nocfg";
    else
      board.Write("DL.CFG", c.config);
    RunResult run = board.Dlcount(config_name, c.env);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err.rfind("dlcount: " + board.InDir(c.message), 0), 0u)
        << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    EXPECT_EQ(board.Read("DL.LOG"), log) << c.name;
    EXPECT_EQ(board.Read("DL.ARC"), "old\r\n") << c.name;
    // This matters most where the interpreter cannot be started: that run gets as far as replacing
    // the listing before it fails.
    EXPECT_EQ(board.Read("DIR1"), listing) << c.name;
  }
}

TEST(Run, ExampleBoardRunsCleanly) {
  Board board;
  board.CopyExample();
  std::string log = board.Read("DL.LOG");
  RunResult run = board.Dlcount("dlcount.cfg");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(board.Exists("DL.LOG"));
  // The archive equals the log alone, so the example must come without earlier archive contents.
  EXPECT_EQ(board.Read("DL.ARC"), log);
  EXPECT_TRUE(board.Exists("BULLETIN.BBS"));
  EXPECT_FALSE(board.Exists("FILES/DIR1.d$$"));
  // What a board really holds: every download line stands under a named
  // entry, none under an empty line.
  for (const char* name : {"FILES/DIR1", "FILES/DIR2", "FILES/DIR3"}) {
    std::istringstream lines(board.Read(name));
    // `entry` is the name that the next download line belongs to. It starts non-empty so that only
    // an empty line, or one beginning with a blank, can make the check below fail.
    std::string line, entry = "header";
    int header_lines = 3;
    for (int number = 1; std::getline(lines, line); ++number) {
      // getline removes only the line feed; a carriage return left in place would make an empty
      // line look like an entry.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (header_lines-- > 0) continue;
      if (line.find("| @X0ADownloaded") != std::string::npos) {
        EXPECT_NE(entry, "") << name << " line " << number;
      } else if (line.substr(0, 13) != std::string(13, ' ') && line.substr(0, 1) != "%") {
        // Lines that begin with 13 blanks or with % keep the current entry. Otherwise the text
        // before the first blank is the name, so an empty line sets it to "" and a download line
        // right after it fails.
        entry = line.substr(0, line.find(' '));
      }
    }
  }
}

// The traps example does what examples/README says of it.
TEST(Run, TrapsExampleShowsWhatItsExplanationSays) {
  Board board;
  board.CopyExample("traps");
  const RunResult dry = board.Run(DLCOUNT_BIN, {"--dry-run", "DLCOUNT.CFG"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::string shown =
      "listing LISTING\n"
      "  GAMES.ZIP: download line added (1)\n"
      "  DATA.ZIP: download line added (1)\n"
      "  (no name, line 4): download line added (0)\n"
      "  NEWS.TXT: download line added (0)\n"
      "total: 5 downloads counted, 4 entries change in 1 of 1 listing\n"
      "2 names matched no entry:\n"
      "  OLDNAME.ZIP 2 downloads\n"
      "  games.zip 1 download\n";
  // The total of 5 also includes the names without an entry: 1 + 1 + 0 + 0 for the listing, then 2
  // for OLDNAME.ZIP and 1 for games.zip. The last does not match GAMES.ZIP because case counts in
  // names.
  EXPECT_EQ(dry.out, shown);
  std::string readme = ReadSource("examples/README");
  std::string indented;
  std::istringstream lines(shown);
  // The README shows this output indented by two blanks, so a change to the dry run's wording has
  // to be made there as well.
  for (std::string line; std::getline(lines, line);) indented += "  " + line + "\n";
  EXPECT_NE(readme.find(indented), std::string::npos) << "examples/README shows another dry run";
  // The real run uses the same board, so the dry run must have left the log and listing in place
  // for it.
  ASSERT_EQ(board.Run(DLCOUNT_BIN, {"DLCOUNT.CFG"}).status, 0);
  EXPECT_NE(board.Read("LISTING").find("Sample data\r\n" + DownloadLine("1") + "\r\n\r\n" +
                                       DownloadLine("0") + "\r\nNEWS.TXT"),
            std::string::npos)
      << board.Read("LISTING");
}

}  // namespace
}  // namespace dlcount::testing
