// End to end: what a run makes of a listing, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

// A log line of eight fields for a download of `name`.

struct ListingCase {
  // Appears only in failure messages, to tell the rows of a table apart.
  const char* name;
  // Kept as text because it goes unparsed into the first line of the configuration, which lets a
  // case try values such as 1.5 or -3.
  const char* header_count;
  std::vector<std::string> log;  // log lines
  // Raw bytes, not lines, so that a case can hold a Ctrl-Z, a NUL or a last line without a line
  // end.
  std::string listing;           // bytes before
  std::string expected;          // bytes after
};

// Gives each case a board of its own with a single listing, runs the real program on it and
// compares the listing byte for byte. A failed ASSERT_EQ returns from this function only, so a
// loop over cases goes on to the next one.
void RunCase(const ListingCase& c) {
  Board board;
  // The order of the lines is fixed: header line count, download log, bulletin, archive, then the
  // listings. The bulletin is left empty here, but its line must stay or the archive would be read
  // in its place.
  board.Write("DL.CFG", CrLf({c.header_count, "DL.LOG", "", "DL.ARC", "DIR1"}));
  board.Write("DL.LOG", CrLf(c.log));
  board.Write("DIR1", c.listing);
  // The file was written as DL.CFG, so each case also needs the configuration to be found when its
  // name is given in lower case.
  RunResult run = board.Dlcount("dl.cfg");
  ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
  EXPECT_EQ(board.Read("DIR1"), c.expected) << c.name;
  // Neither the working copy of the listing nor the scratch number file may outlive a successful
  // run.
  EXPECT_FALSE(board.Exists("DIR1.d$$")) << c.name;
  EXPECT_FALSE(board.Exists("number.tmp")) << c.name;
}

// FOO.ZIP has 5 on its download line and two records in the log, so it comes back with 5 + 2 = 7.
// BAR.ZIP has neither a download line nor a record and gains a line with 0. The title is covered
// by the header count of 1 and gets no count, and the indented line stays between its entry and
// the count.
TEST(ListingRewrite, WorkedExampleFooAndBar) {
  RunCase({"worked example",
           "1",
           {Download("FOO.ZIP"), Download("FOO.ZIP")},
           CrLf({"A title line", Entry("FOO.ZIP"), Indented("more about it"), DownloadLine("5"),
                 Entry("BAR.ZIP")}),
           CrLf({"A title line", Entry("FOO.ZIP"), Indented("more about it"), DownloadLine("7"),
                 Entry("BAR.ZIP"), DownloadLine("0")})});
}

// One of the three records names FOO.ZIP, so 5 becomes 6. The other two name files that are not in
// this listing and must leave it as it is.
TEST(ListingRewrite, RoadOfOneRun) {
  RunCase({"road of one run",
           "1",
           {"(U),1,2,USER,NEW.ZIP,6,7,OK", Download("MAIL.QWK"), Download("FOO.ZIP")},
           CrLf({"Header", Entry("FOO.ZIP"), DownloadLine("5")}),
           CrLf({"Header", Entry("FOO.ZIP"), DownloadLine("6")})});
}

TEST(ListingRewrite, EdgeCases) {
  // The rows rest on a few rules. An entry's count is written just before the next entry or at the
  // end of the listing, so a percent or continuation line stays ahead of it. The old count comes
  // from the last download line of the entry: 4 and then 6 gives 6. A header count of 1.5 covers
  // two lines, so C.ZIP is the first entry to get a count, while 10 covers a whole listing of two
  // lines and adds none.
  const std::vector<ListingCase> cases = {
      {"empty listing", "0", {Download("A.ZIP")}, "", ""},
      {"ctrl-z ends the listing",
       "0",
       {},
       CrLf({Entry("A.ZIP")}) + "\x1a" + CrLf({Entry("B.ZIP")}),
       CrLf({Entry("A.ZIP"), DownloadLine("0")})},
      {"no entries: download lines removed",
       "2",
       {},
       CrLf({"Title", DownloadLine("4")}),
       CrLf({"Title"})},
      {"empty line is an entry with an empty name",
       "0",
       {Download("A.ZIP")},
       CrLf({Entry("A.ZIP"), "", DownloadLine("3"), Entry("B.ZIP")}),
       CrLf({Entry("A.ZIP"), DownloadLine("1"), "", DownloadLine("3"), Entry("B.ZIP"),
             DownloadLine("0")})},
      {"percent line ends no entry",
       "0",
       {},
       CrLf({Entry("A.ZIP"), "% comment", Entry("B.ZIP")}),
       CrLf({Entry("A.ZIP"), "% comment", DownloadLine("0"), Entry("B.ZIP"), DownloadLine("0")})},
      {"download line within the first 13 columns",
       "0",
       {},
       CrLf({Entry("A.ZIP"), "| @X0ADownloaded @X0F 8   @X0ATime(s)@X0F", Entry("B.ZIP")}),
       CrLf({Entry("A.ZIP"), DownloadLine("0"), DownloadLine("8"), Entry("B.ZIP"),
             DownloadLine("0")})},
      {"download line in the header is dropped",
       "2",
       {},
       CrLf({"Title", DownloadLine("9"), Entry("A.ZIP")}),
       CrLf({"Title", Entry("A.ZIP"), DownloadLine("0")})},
      {"header count larger than the listing",
       "10",
       {},
       CrLf({Entry("A.ZIP"), Entry("B.ZIP")}),
       CrLf({Entry("A.ZIP"), Entry("B.ZIP")})},
      {"fractional header count",
       "1.5",
       {},
       CrLf({Entry("A.ZIP"), Entry("B.ZIP"), Entry("C.ZIP")}),
       CrLf({Entry("A.ZIP"), Entry("B.ZIP"), Entry("C.ZIP"), DownloadLine("0")})},
      {"negative header count",
       "-3",
       {},
       CrLf({Entry("A.ZIP")}),
       CrLf({Entry("A.ZIP"), DownloadLine("0")})},
      {"last line without a line end",
       "0",
       {},
       Entry("A.ZIP"),
       CrLf({Entry("A.ZIP"), DownloadLine("0")})},
      {"five-digit count survives",
       "0",
       {Download("A.ZIP")},
       CrLf({Entry("A.ZIP"), DownloadLine("12345")}),
       CrLf({Entry("A.ZIP"), DownloadLine("12346")})},
      {"last of several download lines gives the old count",
       "0",
       {},
       CrLf({Entry("A.ZIP"), DownloadLine("4"), DownloadLine("6")}),
       CrLf({Entry("A.ZIP"), DownloadLine("6")})},
      {"indented download line keeps its count",
       "0",
       {},
       CrLf({Entry("A.ZIP"), std::string(20, ' ') + "| @X0ADownloaded @X0F 77   @X0ATime(s)@X0F"}),
       CrLf({Entry("A.ZIP"), DownloadLine("77")})},
      {"short or numberless download line reads 0",
       "0",
       {},
       CrLf({Entry("A.ZIP"), Indented("| @X0ADownload"), Entry("B.ZIP"),
             Indented("| @X0ADownloaded @X0F lots")}),
       CrLf({Entry("A.ZIP"), DownloadLine("0"), Entry("B.ZIP"), DownloadLine("0")})},
      {"continuation line is no entry",
       "0",
       {},
       CrLf({Entry("A.ZIP"), "             continued", "  ", Entry("B.ZIP")}),
       CrLf({Entry("A.ZIP"), "             continued", DownloadLine("0"), "  ", DownloadLine("0"),
             Entry("B.ZIP"), DownloadLine("0")})},
      {"bytes 128-255, NUL dropped, bare LF kept",
       "0",
       {},
       CrLf({std::string("n\0ul", 4), Entry("A.ZIP", "\xb0\xb1\xb2\xdb x\ny")}),
       CrLf(
           {"nul", DownloadLine("0"), Entry("A.ZIP", "\xb0\xb1\xb2\xdb x\ny"), DownloadLine("0")})},
  };
  // Each row gets a new board, so no row depends on what an earlier one left behind.
  for (const ListingCase& c : cases) RunCase(c);
}

TEST(ListingRewrite, MatchingIsContainmentAndCaseSensitive) {
  RunCase({"matching",
           "0",
           {Download("O.ZIP"), Download("foo.zip"), Download("FOO.ZIP"), Download(""),
            Download("LONGFILENAME.ZIP")},
           CrLf({Entry("FOO.ZIP"), Entry("ZOO.ZIP"), Entry("FOO.ZI"), Entry("LONGFILENAMEX")}),
           // O.ZIP, FOO.ZIP and the empty name in FOO.ZIP; O.ZIP and the empty
           // name in ZOO.ZIP; only the empty name in FOO.ZI; LONGFILENAME (the
           // name cut to 12) and the empty name in LONGFILENAMEX.
           CrLf({Entry("FOO.ZIP"), DownloadLine("3"), Entry("ZOO.ZIP"), DownloadLine("2"),
                 Entry("FOO.ZI"), DownloadLine("1"), Entry("LONGFILENAMEX"), DownloadLine("2")})});
}

// The log is empty, so each count must come back with the same digits and spacing, from one digit
// up to six. A change in how numbers are read or padded would show here.
TEST(ListingRewrite, CountsSurviveRepeatedRunsUnchanged) {
  Board board;
  std::vector<std::string> lines;
  const char* counts[] = {"0", "1", "9", "10", "99", "100", "999", "1000", "9999", "123456"};
  for (const char* count : counts) {
    lines.push_back(Entry(std::string("F") + count + ".ZIP"));
    lines.push_back(DownloadLine(count));
  }
  // Written once, before the loop, so the second and third runs read what the run before them left
  // and a small drift would add up.
  board.Write("DIR1", CrLf(lines));
  for (int run = 0; run < 3; ++run) {
    board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));
    // A successful run takes the log away, so each round needs a new one.
    board.Write("DL.LOG", "");
    ASSERT_EQ(board.Dlcount("DL.CFG").status, 0);
    EXPECT_EQ(board.Read("DIR1"), CrLf(lines)) << "run " << run;
  }
}

// A listing path of L characters gives a copy command of 2L + 16.
TEST(ListingRewrite, PathOf54CharactersIsReplacedAnd55Refused) {
  // 2 * 54 + 16 = 124 is just within the limit, and 2 * 55 + 16 = 126 is the first length beyond
  // it.
  for (int length : {54, 55}) {
    Board board;
    // The directory takes up the length, 49 or 50 characters plus the 5 of "/DIR1", because the
    // listing's own name must stay short enough for its working copy to have a valid name.
    std::string dir(length - 5, 'D');  // "<dir>/DIR1" is `length` characters
    std::string path = dir + "/DIR1";
    ASSERT_EQ(path.size(), static_cast<size_t>(length));
    board.Write(path, CrLf({Entry("A.ZIP")}));
    board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", path}));
    board.Write("DL.LOG", "");
    RunResult run = board.Dlcount("DL.CFG");
    if (length == 54) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(board.Read(path), CrLf({Entry("A.ZIP"), DownloadLine("0")}));
    } else {
      // Refused before anything is written.
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "dlcount: listing " + path + board.In() +
                             ": its copy command would be 126 characters long, more than 124\n");
      EXPECT_EQ(board.Read(path), CrLf({Entry("A.ZIP")}));
      EXPECT_FALSE(board.Exists(path + ".d$$"));
      EXPECT_FALSE(board.Exists("NAMES.DAT"));
      EXPECT_TRUE(board.Exists("DL.LOG"));
    }
  }
}

// A bad second listing is found before the first one is touched.
TEST(ListingRewrite, BadListingsAreRefusedBeforeAnyIsReplaced) {
  // One configuration whose second listing cannot be used, with the start of the message the run
  // must give.
  struct BadCase {
    const char* name;
    std::string listing2;  // configured path of the second listing
    bool create;           // whether a file of that name exists
    // The "{in}" in it is filled in by InDir, since that part of the message depends on the board.
    const char* message;
  };
  // DIR2.LST already has an extension, so adding .d$$ makes a second one. DIRECTORY has nine
  // characters, one more than a short file name allows before its dot.
  const std::vector<BadCase> cases = {
      {"missing listing", "DIR2", false, "listing DIR2{in}: No such file or directory"},
      {"listing with an extension", "DIR2.LST", true,
       "listing DIR2.LST{in}: its working copy DIR2.LST.d$$ is not a valid short file name"},
      {"name too long for a working copy", "DIRECTORY", true,
       "listing DIRECTORY{in}: its working copy DIRECTORY.d$$ is not a valid short file name"},
  };
  for (const BadCase& c : cases) {
    Board board;
    // A bulletin is configured here so that its absence after the run can be checked as well.
    board.Write("DL.CFG", CrLf({"0", "DL.LOG", "BULL", "DL.ARC", "DIR1", c.listing2}));
    board.Write("DL.LOG", CrLf({Download("A.ZIP")}));
    board.Write("DIR1", CrLf({Entry("A.ZIP")}));
    if (c.create) board.Write(c.listing2, CrLf({Entry("A.ZIP")}));
    RunResult run = board.Dlcount("DL.CFG");
    EXPECT_EQ(run.status, 1) << c.name;
    // rfind with position 0 matches only at the very start, so this tests a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(run.err.rfind("dlcount: " + board.InDir(c.message), 0), 0u)
        << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name;
    // A run that reached DIR1 would have added a download line with 1 for A.ZIP, so equal bytes
    // show that it was not replaced.
    EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP")})) << c.name;
    EXPECT_FALSE(board.Exists("DIR1.o$$")) << c.name;
    EXPECT_FALSE(board.Exists("NAMES.DAT")) << c.name;
    if (c.create) {
      EXPECT_EQ(board.Read(c.listing2), CrLf({Entry("A.ZIP")})) << c.name;
    }
    EXPECT_TRUE(board.Exists("DL.LOG")) << c.name;
    EXPECT_FALSE(board.Exists("BULL")) << c.name;
  }
}

TEST(ListingRewrite, ScratchNumberFileThatCannotBeCreatedStopsTheRun) {
  Board board;
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));
  board.Write("DL.LOG", "");
  board.Write("DIR1", CrLf({Entry("A.ZIP"), DownloadLine("4")}));
  // No file can be created under a name that a directory already holds.
  std::filesystem::create_directory(board.Path("number.tmp"));  // in the way
  RunResult run = board.Dlcount("DL.CFG");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("number.tmp"), std::string::npos) << run.err;
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("4")}));
}

}  // namespace
}  // namespace dlcount::testing

namespace dlcount::testing {
namespace {

// Tells whether a file is still the same one: a replacement shows in the inode, a rewrite in place
// in the modification time.
struct FileState {
  ino_t inode;
  int64_t modified_ns;
};

// Uses EXPECT_EQ because the ASSERT macros cannot be used in a function that returns a value. If
// stat fails, the test is marked as failed and the zeroed struct gives a state of zeros.
FileState StateOf(const Board& board, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::stat(board.Path(name).c_str(), &st), 0) << name;
  // The cast comes before the multiplication so that the nanoseconds are computed in 64 bits
  // whatever the width of the seconds field.
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A listing that would come back byte for byte keeps its very file; one
// that changes is replaced by a new one.
TEST(ListingRewrite, UnchangedListingKeepsItsFileAndTime) {
  // One run covers both outcomes: A.ZIP has a record, so DIR1 goes from 1 to 2, while nothing
  // names B.ZIP, so DIR2 would be written with the same 4.
  Board board;
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1", "DIR2"}));
  board.Write("DL.LOG", CrLf({Download("A.ZIP")}));
  board.Write("DIR1", CrLf({Entry("A.ZIP"), DownloadLine("1")}));
  board.Write("DIR2", CrLf({Entry("B.ZIP"), DownloadLine("4")}));
  // Access and modification time are set far into the past, to 1000000 seconds after the epoch. A
  // file written during the run then differs clearly, even on a file system with coarse time
  // stamps.
  struct timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
  for (const char* name : {"DIR1", "DIR2"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, board.Path(name).c_str(), old_times, 0), 0);
  }
  // Both states must be taken after the times are set and before the run, or the comparisons below
  // would measure the test's own change.
  const FileState dir1 = StateOf(board, "DIR1");
  const FileState dir2 = StateOf(board, "DIR2");
  RunResult run = board.Dlcount("DL.CFG");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("2")}));
  EXPECT_EQ(board.Read("DIR2"), CrLf({Entry("B.ZIP"), DownloadLine("4")}));
  EXPECT_NE(StateOf(board, "DIR1").inode, dir1.inode);
  EXPECT_NE(StateOf(board, "DIR1").modified_ns, dir1.modified_ns);
  EXPECT_EQ(StateOf(board, "DIR2").inode, dir2.inode);
  EXPECT_EQ(StateOf(board, "DIR2").modified_ns, dir2.modified_ns);
  // DIR2 is in this list too: a listing that is kept must not leave its working copy behind.
  for (const char* leftover : {"DIR1.d$$", "DIR2.d$$", "DIR1.o$$", "DIR2.o$$", "DLCOUNT.JNL"}) {
    EXPECT_FALSE(board.Exists(leftover)) << leftover;
  }
}

}  // namespace
}  // namespace dlcount::testing
