// End to end: a board whose configuration, log and listings end their lines
// with LF alone gives what the same board in CR LF gives, with LF line ends;
// the bulletin is the same byte for byte and the archive takes the log's own
// bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

const std::map<std::string, std::string> kClock = {
    {"DLCOUNT_TEST_CLOCK", "2026-12-23 02:00:00.00"}};

std::string Joined(const std::vector<std::string>& lines, const std::string& line_end) {
  std::string text;
  for (const std::string& line : lines) text += line + line_end;
  return text;
}

std::string Lf(const std::vector<std::string>& lines) { return Joined(lines, "\n"); }

std::string WithLf(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The board's files in one kind of text. In Unix text the lines marked
// `pasted` keep a CR before their LF, as lines pasted from a CR LF file do.
struct BoardText {
  std::string config, log, dir1, dir2, dir3, dir4;
};

const std::string kPasted = "\x01";  // stands for the CR of a pasted line

BoardText MakeBoard(const std::string& line_end) {
  auto text = [&](std::vector<std::string> lines) {
    std::string joined = Joined(lines, line_end);
    const std::string pasted_end = line_end == "\n" ? "\r\n" : line_end;
    for (size_t at; (at = joined.find(kPasted + line_end)) != std::string::npos;) {
      joined.replace(at, kPasted.size() + line_end.size(), pasted_end);
    }
    return joined;
  };
  BoardText board;
  board.config = text({"2", "DL.LOG", "BULL.BBS", "DL.ARC", "DIR1", "\"DIR2\"", "DIR3", "DIR4"});
  board.log =
      text({Download("A.ZIP"), Download("B.ZIP"), "(U),1,2,USER,NEW.ZIP,6,7,OK", Download("A.ZIP"),
            "\"(D)\",1,2,\"USER\",\"C.ZIP\",6,7,\"OK\"", Download("MAIL.QWK"), Download("")});
  // A NUL byte, which goes, and a last line without a line end, which gains one.
  board.dir1 = text({std::string("All\0 files", 10), "=========", Entry("A.ZIP"),
                     Indented("an archive"), DownloadLine("5"), Entry("B.ZIP"), DownloadLine("12"),
                     "% new this week", Entry("C.ZIP")});
  board.dir1.resize(board.dir1.size() - line_end.size());
  board.dir2 = text({"Head", "Head", Entry("A.ZIP"), DownloadLine("1")}) + "\x1a" +
               "left behind the end" + line_end;
  board.dir3 = text({"Head", "Head", Entry("C.ZIP"), "B.ZIP" + kPasted,
                     Indented("a pasted description") + kPasted, kPasted, Entry("D.ZIP")});
  board.dir4 = text({"Head", "Head", Entry("E.ZIP"), DownloadLine("3")});
  return board;
}

void WriteBoard(const Board& board, const BoardText& text) {
  board.Write("DL.CFG", text.config);
  board.Write("DL.LOG", text.log);
  board.Write("DL.ARC", "old archive\r\n");
  board.Write("DIR1", text.dir1);
  board.Write("DIR2", text.dir2);
  board.Write("DIR3", text.dir3);
  board.Write("DIR4", text.dir4);
}

ino_t InodeOf(const Board& board, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::stat(board.Path(name).c_str(), &st), 0) << name;
  return st.st_ino;
}

TEST(UnixText, LfBoardGivesTheCrLfBoardsResultWithLfLineEnds) {
  Board crlf, lf;
  const BoardText crlf_text = MakeBoard("\r\n");
  const BoardText lf_text = MakeBoard("\n");
  WriteBoard(crlf, crlf_text);
  WriteBoard(lf, lf_text);
  for (const Board* board : {&crlf, &lf}) {
    RunResult run = board->Dlcount("DL.CFG", kClock);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }

  // The record with an empty name counts for every entry with a name.
  const std::string dir1 = CrLf({"All files", "=========", Entry("A.ZIP"), Indented("an archive"),
                                 DownloadLine("8"), Entry("B.ZIP"), "% new this week",
                                 DownloadLine("14"), Entry("C.ZIP"), DownloadLine("2")});
  const std::string dir2 = CrLf({"Head", "Head", Entry("A.ZIP"), DownloadLine("4")});
  const std::string dir3 = CrLf({"Head", "Head", Entry("C.ZIP"), DownloadLine("2"), "B.ZIP",
                                 Indented("a pasted description"), DownloadLine("2"), "",
                                 DownloadLine("0"), Entry("D.ZIP"), DownloadLine("1")});
  const std::string dir4 = CrLf({"Head", "Head", Entry("E.ZIP"), DownloadLine("4")});
  EXPECT_EQ(crlf.Read("DIR1"), dir1);
  EXPECT_EQ(crlf.Read("DIR2"), dir2);
  EXPECT_EQ(crlf.Read("DIR3"), dir3);
  EXPECT_EQ(crlf.Read("DIR4"), dir4);

  EXPECT_EQ(lf.Read("DIR1"), WithLf(dir1));
  EXPECT_EQ(lf.Read("DIR2"), WithLf(dir2));
  // The pasted lines keep their CR, which is no part of an entry name: the
  // empty line is still an entry without a name.
  EXPECT_EQ(lf.Read("DIR3"), Lf({"Head", "Head", Entry("C.ZIP"), DownloadLine("2"), "B.ZIP\r",
                                 Indented("a pasted description") + "\r", DownloadLine("2"), "\r",
                                 DownloadLine("0"), Entry("D.ZIP"), DownloadLine("1")}));
  EXPECT_EQ(lf.Read("DIR4"), WithLf(dir4));

  EXPECT_EQ(lf.Read("BULL.BBS"), crlf.Read("BULL.BBS"));
  EXPECT_NE(crlf.Read("BULL.BBS").find("\r\n"), std::string::npos);
  EXPECT_EQ(lf.Read("DL.ARC"), "old archive\r\n" + lf_text.log);
  EXPECT_EQ(crlf.Read("DL.ARC"), "old archive\r\n" + crlf_text.log);
  for (const Board* board : {&crlf, &lf}) {
    EXPECT_FALSE(board->Exists("DL.LOG"));
    EXPECT_FALSE(board->Exists("number.tmp"));
  }
}

TEST(UnixText, ListingsOfALfBoardStayAsTheyAreWhenNothingIsCounted) {
  // Night after night nothing gains a line: an upload alone counts nothing,
  // and every listing comes back byte for byte and keeps its file.
  Board board;
  WriteBoard(board, MakeBoard("\n"));
  ASSERT_EQ(board.Dlcount("DL.CFG", kClock).status, 0);
  const std::vector<std::string> names = {"DIR1", "DIR2", "DIR3", "DIR4"};
  std::map<std::string, std::string> after_first;
  std::map<std::string, ino_t> inodes;
  for (const std::string& name : names) {
    after_first[name] = board.Read(name);
    inodes[name] = InodeOf(board, name);
  }
  for (int night = 0; night < 2; ++night) {
    board.Write("DL.LOG", "(U),1,2,USER,NEW.ZIP,6,7,OK\n");
    RunResult run = board.Dlcount("DL.CFG", kClock);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& name : names) {
      EXPECT_EQ(board.Read(name), after_first[name]) << name;
      EXPECT_EQ(InodeOf(board, name), inodes[name]) << name;
    }
  }
}

}  // namespace
}  // namespace dlcount::testing
