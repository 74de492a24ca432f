/*
 * Drives a sink that appends to a string, then checks both the bytes written and the print
 * position after them. The cases cover the two text kinds, the wrapping count, tabulation and
 * numbers. Every sink is fresh, so it starts at position 0 with CR LF text.
 */
#include "textio/text_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dlcount {
namespace {

TEST(TextSinkTest, PrintPositionCountsBytesOf32AndMore) {
  std::string out;
  TextSink sink(&out);
  sink.Write("ab\t\x01\n");  // control bytes, LF included, take no column
  EXPECT_EQ(sink.print_position(), 2);
  sink.Write("\xB3\xC4");  // box bytes do
  EXPECT_EQ(sink.print_position(), 4);
  sink.Write("xyz\rq");  // CR starts the count again
  EXPECT_EQ(sink.print_position(), 1);
  sink.LineEnd();
  EXPECT_EQ(sink.print_position(), 0);
  EXPECT_EQ(out, "ab\t\x01\n\xB3\xC4xyz\rq\r\n");
}

TEST(TextSinkTest, UnixTextEndsLinesWithLf) {
  std::string out;
  TextSink sink(&out);
  // Must come before the first write: the kind affects only later calls, both the line end they
  // write and the byte that restarts the count.
  sink.set_kind(TextKind::kUnix);
  sink.Write("ab\rcd");  // a CR takes no column and starts no count
  EXPECT_EQ(sink.print_position(), 4);
  sink.Write("x\nyz");  // an LF does
  EXPECT_EQ(sink.print_position(), 2);
  sink.LineEnd();
  EXPECT_EQ(sink.print_position(), 0);
  // The line's own CR is kept as text, so the output holds CR LF here even though the sink adds
  // just an LF.
  sink.WriteLine("line\r");
  sink.WriteLine({"a", "b"});
  sink.Write("123456");
  sink.Tab(3);  // behind the column: a line end first
  EXPECT_EQ(out, "ab\rcdx\nyz\nline\r\nab\n123456\n  ");
  EXPECT_EQ(sink.print_position(), 2);
}

// Runs three sinks side by side, since WriteLine skips the counting that Write does and must still
// end in the same state. The lines include an empty one, one with a CR inside and one long enough
// to wrap the count.
TEST(TextSinkTest, WriteLineIsWriteThenLineEnd) {
  const std::vector<std::string> lines = {"", "abc", "a\rb", "x\x1A\n", std::string(300, 'y')};
  for (const std::string& line : lines) {
    std::string one, two, pieces;
    TextSink a(&one), b(&two), c(&pieces);
    // Starts each sink at position 2, so that a WriteLine that failed to reset the position would
    // show up.
    a.Write("12");
    b.Write("12");
    c.Write("12");
    a.WriteLine(line);
    b.Write(line);
    b.LineEnd();
    std::string_view bytes = line;
    // Cuts the line into halves with an empty piece between them; for the empty line all three
    // pieces are empty.
    c.WriteLine({bytes.substr(0, bytes.size() / 2), "", bytes.substr(bytes.size() / 2)});
    EXPECT_EQ(one, two);
    EXPECT_EQ(pieces, two);
    EXPECT_EQ(a.print_position(), b.print_position());
    EXPECT_EQ(c.print_position(), b.print_position());
  }
}

TEST(TextSinkTest, PrintPositionIsAnEightBitCount) {
  std::string out;
  TextSink sink(&out);
  sink.Write(std::string(300, 'x'));
  EXPECT_EQ(sink.print_position(), 44);
  // Column 50 is position 49, and 49 - 44 leaves five blanks. Against the true length of 300 there
  // would be a line end instead.
  sink.Tab(50);  // compares with the wrapped count
  EXPECT_EQ(out, std::string(300, 'x') + std::string(5, ' '));
}

// Column 26 means position 25, so 25 bytes before it need nothing and 30 need a new line. In the
// last case the CR has already restarted the count, which leaves two blanks to reach column 3.
TEST(TextSinkTest, Tabulation) {
  struct Case {
    std::string before;
    int column;
    std::string written;
  } cases[] = {
      {"", 32, std::string(31, ' ')},
      {std::string(30, 'x'), 26, "\r\n" + std::string(25, ' ')},
      {std::string(25, 'x'), 26, ""},
      {std::string(6, 'x'), 26, std::string(19, ' ')},
      {"", 1, ""},
      {"", 0, ""},
      {"", -3, ""},
      {"x", 0, "\r\n"},
      {"", 256, ""},  // 255 mod 255
      {"", 300, std::string(44, ' ')},
      {"@X7F\r", 3, "  "},
  };
  for (const Case& c : cases) {
    std::string out;
    TextSink sink(&out);
    sink.Write(c.before);
    sink.Tab(c.column);
    // Write passes its bytes on unchanged, so whatever follows the length of `before` came from
    // Tab.
    EXPECT_EQ(out.substr(c.before.size()), c.written)
        << "column " << c.column << " after " << c.before.size() << " bytes";
  }
}

TEST(TextSinkTest, WriteNumberWritesThePrintForm) {
  std::string out;
  TextSink sink(&out);
  sink.WriteNumber(57);
  sink.WriteNumber(-24);
  // The blank behind 57 is its print form's trailing one; -24 has its sign in the leading place,
  // so each number takes four columns.
  EXPECT_EQ(out, " 57 -24 ");
  EXPECT_EQ(sink.print_position(), 8);
}

}  // namespace
}  // namespace dlcount
