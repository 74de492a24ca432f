#include "textio/text_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/failure.h"

namespace dlcount {
namespace {

using namespace std::string_literals;

constexpr TextKind kCrLf = TextKind::kCrLf;
constexpr TextKind kUnix = TextKind::kUnix;

// Reads string fields until the end test is true.
std::vector<std::string> AllStringFields(TextSource& source) {
  std::vector<std::string> fields;
  while (!source.AtEnd()) fields.push_back(source.ReadStringField());
  return fields;
}

std::vector<std::string> AllLines(TextSource& source) {
  std::vector<std::string> lines;
  while (!source.AtEnd()) lines.push_back(source.ReadLine());
  return lines;
}

std::string Show(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      shown += code;
    }
  }
  return shown;
}

TEST(TextSourceTest, StringFields) {
  struct Case {
    std::string bytes;
    std::vector<std::string> fields;
    TextKind kind = kCrLf;
  } cases[] = {
      {"a, b ,c\r\n", {"a", "b", "c"}},
      {"\"x, y\",z\r\n", {"x, y", "z"}},
      {"\"  x\"\r\n", {"  x"}},
      {"\"ab\"  cd,e", {"ab", "cd", "e"}},  // a byte behind the quote starts the next field
      {"\"ab\"  ,e", {"ab", "e"}},
      {"\"a\r\nb\"\r\n", {"a\r\nb"}},
      {"\"abc", {"abc"}},  // the end of data closes the quote
      {"x\"y\"", {"x\"y\""}},
      // The CR LF line in front keeps these CR LF text.
      {"x\r\na,b\nc,d\n", {"x", "a", "bc", "d"}},  // a bare LF ends no field
      {"x\r\na\n\rb\r\nc", {"x", "ab", "c"}},      // nor does LF, CR
      {"a\r\rb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "b"}},
      {"\r\nx\r\n", {"", "x"}},  // an empty line is one empty field
      {"a,,b", {"a", "", "b"}},
      {"a,\r\nb", {"a", "", "b"}},
      {"a\rb", {"a", "b"}},
      {" \t a\t \r\n", {"a\t"}},  // leading tabs go, a trailing one stays
      {"a\0b,\0c\0"s, {"ab", "c"}},
      {"\"a\0b\""s, {"ab"}},
      {" (U) ,x", {"(U)", "x"}},
      {"\xB3\xC4\xFF,\x80", {"\xB3\xC4\xFF", "\x80"}},
      {"a\r\n\032b,c\r\n", {"a"}},
      {"a,b\x1A", {"a", "b"}},
      // Unix text: the first CR or LF byte is an LF.
      {"a, b ,c\n", {"a", "b", "c"}, kUnix},
      {"a,b\nc,d\n", {"a", "b", "c", "d"}, kUnix},
      {"x\na\r\nb\n", {"x", "a", "b"}, kUnix},  // a pasted CR LF line
      {"x\na\rb\n", {"x", "ab"}, kUnix},        // a lone CR is dropped
      {"\nx\n", {"", "x"}, kUnix},
      {"a,\nb", {"a", "", "b"}, kUnix},
      {" \t a\t \n", {"a\t"}, kUnix},
      {"a\0b,\0c\n"s, {"ab", "c"}, kUnix},
      {"\"x\ny\"\nz\n", {"x\ny", "z"}, kUnix},  // the quote holds the first LF
      {"x\n\"y\r\nz\"  \r\nw\n", {"x", "y\r\nz", "w"}, kUnix},
      {"x\n\"q\" \r \"r\"\n",
       {"x", "q", "\"r\""},
       kUnix},  // a lone CR behind a quote is the next field's
      {"\"q\"\n\r", {"q", ""}, kUnix},
      {"x\n\"q\"\r", {"x", "q", ""}, kUnix},
      {"\"ab\"  cd\n", {"ab", "cd"}, kUnix},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBytes(c.bytes);
    EXPECT_EQ(AllStringFields(source), c.fields) << Show(c.bytes);
    EXPECT_EQ(source.kind(), c.kind) << Show(c.bytes);
  }
}

TEST(TextSourceTest, Lines) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    TextKind kind = kCrLf;
  } cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      // The CR line in front keeps these CR LF text.
      {"x\ra\n\rb\r\n", {"x", "a\n\rb"}},  // four bytes: a CR behind an LF is text
      {"x\ra\n\n\rb\r", {"x", "a\n\n\rb"}},
      {"x\ra\nb\r\n", {"x", "a\nb"}},
      {"x\ra\n\r\r\nb", {"x", "a\n\r", "b"}},
      {"  lead, trail  \r\n", {"  lead, trail  "}},
      {"last", {"last"}},
      {"a\rb", {"a", "b"}},
      {"a\r\r\n", {"a", ""}},
      {"\r\n\r\n", {"", ""}},
      {"a\0b\r\n\0"s, {"ab", ""}},
      {"x\r\n\x1A", {"x"}},
      {"x\r\n\032y\r\n", {"x"}},
      {"\"q\",\r\n", {"\"q\","}},
      // Unix text: the first CR or LF byte is an LF.
      {"abc\ndef\n", {"abc", "def"}, kUnix},
      {"x\na\r\nb\n", {"x", "a\r", "b"}, kUnix},  // a CR LF line keeps its CR
      {"x\na\rb\nc\r", {"x", "a\rb", "c\r"}, kUnix},
      {"x\n\r", {"x", "\r"}, kUnix},
      {"\n\n", {"", ""}, kUnix},
      {"last\nno end", {"last", "no end"}, kUnix},
      {"a\0b\n\0"s, {"ab", ""}, kUnix},
      {"x\n\x1Ay\n", {"x"}, kUnix},
      {"\"a\nb\"\r\nc", {"\"a", "b\"\r", "c"}, kUnix},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBytes(c.bytes);
    EXPECT_EQ(AllLines(source), c.lines) << Show(c.bytes);
    EXPECT_EQ(source.kind(), c.kind) << Show(c.bytes);
  }
}

TEST(TextSourceTest, NumericFields) {
  struct Case {
    std::string bytes;
    std::vector<float> values;
    TextKind kind = kCrLf;
  } cases[] = {
      {"1 2\r\n", {1, 2}},  // a blank ends a numeric field
      {"12abc,5", {12, 5}},
      {"  5   ,7", {5, 7}},
      {"5   \r\n7", {5, 7}},
      {"1   x", {1, 0}},
      {"&H1F,-24\r\n", {31, -24}},
      // The CR in front keeps these CR LF text.
      {"0\r1\n2,3", {0, 12, 3}},  // the LF stays in the text and the number passes over it
      {"0\r1\n\r2\r\n", {0, 12}},
      {"\"5\"", {0}},  // a quote means nothing here
      {",", {0}},
      {"1.5e3\x1A 9", {1500}},
      {"1\0002"s, {12}},
      // Unix text: the first CR or LF byte is an LF.
      {"1\n2\n", {1, 2}, kUnix},
      {"1 2\n", {1, 2}, kUnix},
      {"5   \n7", {5, 7}, kUnix},
      {"0\n5   \r\n7", {0, 5, 7}, kUnix},
      {"0\n1\r\n2,3\n", {0, 1, 2, 3}, kUnix},
      // A lone CR stays in the text and the number passes over it; behind
      // the blanks it is left for the next number.
      {"0\n1\r2,3\n", {0, 12, 3}, kUnix},
      {"0\n5  \r7\n", {0, 5, 7}, kUnix},
      {"12abc,5\n", {12, 5}, kUnix},
      {"1\0002\n"s, {12}, kUnix},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBytes(c.bytes);
    std::vector<float> values;
    while (!source.AtEnd()) values.push_back(source.ReadNumericField());
    EXPECT_EQ(values, c.values) << Show(c.bytes);
    EXPECT_EQ(source.kind(), c.kind) << Show(c.bytes);
  }
}

TEST(TextSourceTest, TheFirstCrOrLfDecidesTheKind) {
  struct Case {
    std::string bytes;
    TextKind kind;
    std::vector<std::string> lines;
    std::vector<std::string> fields;
  } cases[] = {
      {"a\nb\r\nc\n", kUnix, {"a", "b\r", "c"}, {"a", "b", "c"}},
      {"a\r\nb\nc\r\n", kCrLf, {"a", "b\nc"}, {"a", "bc"}},
      {"abc", kCrLf, {"abc"}, {"abc"}},  // neither byte
      {"", kCrLf, {}, {}},
      {"ab\x1A\n", kCrLf, {"ab"}, {"ab"}},  // the LF is behind the end
      {"\"x\ny\"\r\nz", kUnix, {"\"x", "y\"\r", "z"}, {"x\ny", "z"}},
      {"\"x\ry\"\nz\r\n", kCrLf, {"\"x", "y\"\nz"}, {"x\ry", "z"}},
      {"\"a,b\"\n", kUnix, {"\"a,b\""}, {"a,b"}},  // met behind the quote
      {"  1,2\n", kUnix, {"  1,2"}, {"1", "2"}},
  };
  for (const Case& c : cases) {
    TextSource lines = TextSource::FromBytes(c.bytes);
    EXPECT_EQ(AllLines(lines), c.lines) << Show(c.bytes);
    EXPECT_EQ(lines.kind(), c.kind) << Show(c.bytes);
    TextSource fields = TextSource::FromBytes(c.bytes);
    EXPECT_EQ(AllStringFields(fields), c.fields) << Show(c.bytes);
    EXPECT_EQ(fields.kind(), c.kind) << Show(c.bytes);
  }
  // The first line read settles it, even when the first line is not ended.
  TextSource first = TextSource::FromBytes("one\r\ntwo\n");
  first.ReadLine();
  EXPECT_EQ(first.kind(), kCrLf);
  TextSource unix_first = TextSource::FromBytes("one\ntwo\r\n");
  unix_first.ReadLine();
  EXPECT_EQ(unix_first.kind(), kUnix);
}

TEST(TextSourceTest, ReadingWhereTheDataHasEndedFails) {
  struct Case {
    std::string bytes;
    int kind;  // 0 string field, 1 numeric field, 2 line
  } cases[] = {
      {"", 0}, {"   ", 0}, {"\032abc", 0}, {"  \032abc", 0},
      {"", 1}, {"   ", 1}, {"", 2},        {"\x1A", 2},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBytes(c.bytes, "download log", "DL.LOG");
    try {
      if (c.kind == 0) source.ReadStringField();
      if (c.kind == 1) source.ReadNumericField();
      if (c.kind == 2) source.ReadLine();
      ADD_FAILURE() << "no failure for " << Show(c.bytes) << " kind " << c.kind;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.doing(), "cannot read download log");
      EXPECT_EQ(failure.path(), "DL.LOG");
      EXPECT_NE(failure.reason().find("the data ends where a"), std::string::npos);
    }
  }
}

TEST(TextSourceTest, AFieldAfterTheLastLineEndFails) {
  // The empty eighth field of a cut record and a trailing empty line alike.
  TextSource source = TextSource::FromBytes("a,\r\n");
  EXPECT_EQ(source.ReadStringField(), "a");
  EXPECT_EQ(source.ReadStringField(), "");
  EXPECT_TRUE(source.AtEnd());
  EXPECT_THROW(source.ReadStringField(), Failure);

  TextSource cut = TextSource::FromBytes("a,");
  EXPECT_EQ(cut.ReadStringField(), "a");
  EXPECT_THROW(cut.ReadStringField(), Failure);
}

TEST(TextSourceTest, NumberOutOfRangeFails) {
  TextSource source = TextSource::FromBytes("1E999\r\n", "configuration file", "CFG");
  try {
    source.ReadNumericField();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot read configuration file CFG: number out of range");
  }
}

TEST(TextSourceTest, BytesConsumedStopsBehindWhatEndedTheField) {
  TextSource source = TextSource::FromBytes("a, b ,c\r\n\"q\"  ,x\r\n12  \r\n\032junk");
  EXPECT_EQ(source.BytesConsumed(), 0);
  EXPECT_FALSE(source.AtEnd());
  EXPECT_EQ(source.BytesConsumed(), 0);  // the end test takes nothing
  source.ReadStringField();
  EXPECT_EQ(source.BytesConsumed(), 2);
  source.ReadStringField();
  EXPECT_EQ(source.BytesConsumed(), 6);
  source.ReadStringField();
  EXPECT_EQ(source.BytesConsumed(), 9);
  source.ReadStringField();
  EXPECT_EQ(source.BytesConsumed(), 15);
  source.ReadStringField();
  EXPECT_EQ(source.BytesConsumed(), 18);
  source.ReadNumericField();
  EXPECT_EQ(source.BytesConsumed(), 24);
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(source.BytesConsumed(), 24);  // the Ctrl-Z is never taken
}

// Line ends are counted as the kind reads them, by fields and by lines
// alike; those a quoted field holds are its text.
TEST(TextSourceTest, LineEndsTakenCountTheKindsLineEnds) {
  struct Case {
    std::string bytes;
    int64_t line_ends;
  } cases[] = {
      // The empty line is one field.
      {"a,b\r\nc\r\n\r\nd", 3},
      {"a,b\nc\n\nd", 3},
      // A Unix file's CR LF is one line end, and its lone CR none.
      {"a\nb\r\nc\n", 3},
      {"a\nb\rc\n", 2},
      // A CR LF file's lone LF is none.
      {"a\r\nb\nc\r\n", 2},
      // Within quotes they are text.
      {"\"x\r\ny\",z\r\n", 1},
      {"12  \r\n3\r\n", 2},
  };
  for (const Case& c : cases) {
    TextSource fields = TextSource::FromBytes(c.bytes);
    while (!fields.AtEnd()) fields.ReadStringField();
    EXPECT_EQ(fields.LineEndsTaken(), c.line_ends) << Show(c.bytes);
  }
  TextSource lines = TextSource::FromBytes("a\r\n\r\nb\nc\r\nd");
  while (!lines.AtEnd()) lines.ReadLine();
  EXPECT_EQ(lines.LineEndsTaken(), 3);
}

TEST(TextSourceTest, BlockBoundariesChangeNothing) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::string> lines;
  } cases[] = {
      {{"ab\r", "\ncd\r\n"}, {"ab", "cd"}}, {{"x\r", "a\n", "\rb\r\n"}, {"x", "a\n\rb"}},
      {{"a", "b", "c\r", "\n"}, {"abc"}},   {{"a\r\n", "b\r\n\x1A", "c\r\n"}, {"a", "b"}},
      {{"a\r\n", "\032b\r\n"}, {"a"}},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBlocks(c.blocks);
    EXPECT_EQ(AllLines(source), c.lines) << Show(c.blocks[0]);
  }

  TextSource fields = TextSource::FromBlocks({"\"a\r,", "b\"", "  ,c", "\n", "\r,d\r", "\nx"});
  EXPECT_EQ(AllStringFields(fields), (std::vector<std::string>{"a\r,b", "c", "d", "x"}));
  EXPECT_EQ(fields.BytesConsumed(), 17);
}

// A failed read of a file read ahead is met where the reads of the file
// would have met it: once the blocks before it are taken, not before.
TEST(TextSourceTest, AFailedReadComesWhereTheReadsRunOut) {
  const std::exception_ptr failure =
      std::make_exception_ptr(Failure("cannot read listing", "DIR1", "I/O error"));
  TextSource source = TextSource::FromReads({"a\r\nb", "c\r\n"}, failure, "listing", "DIR1");
  EXPECT_EQ(source.ReadLine(), "a");
  EXPECT_EQ(source.ReadLine(), "bc");
  EXPECT_THROW(source.AtEnd(), Failure);

  TextSource at_first = TextSource::FromReads({}, failure, "listing", "DIR1");
  EXPECT_THROW(at_first.AtEnd(), Failure);
  // The text ended at a Ctrl-Z: no read comes after it.
  TextSource ended = TextSource::FromReads({"a\r\n\x1A"}, failure, "listing", "DIR1");
  EXPECT_EQ(AllLines(ended), (std::vector<std::string>{"a"}));
  TextSource whole = TextSource::FromReads({"a\r\n"}, nullptr, "listing", "DIR1");
  EXPECT_EQ(AllLines(whole), (std::vector<std::string>{"a"}));
}

TEST(TextSourceTest, UnixBlockBoundariesChangeNothing) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::string> fields;
    int64_t consumed;
  } cases[] = {
      {{"a\n\"q\"\r", "\n", "z\n"}, {"a", "q", "z"}, 9},
      {{"a\n\"q\"\r", " \"r\"\n"}, {"a", "q", "\"r\""}, 11},
      {{"a\n\"q\"\r"}, {"a", "q", ""}, 6},
      {{"a\n\"q\"  \r", "\r\n"}, {"a", "q", ""}, 10},
      {{"a\n1  \r", "\n2\n"}, {"a", "1", "2"}, 9},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBlocks(c.blocks);
    EXPECT_EQ(AllStringFields(source), c.fields) << Show(c.blocks[0]);
    EXPECT_EQ(source.BytesConsumed(), c.consumed) << Show(c.blocks[0]);
  }
  TextSource numbers = TextSource::FromBlocks({"0\n1 ", " \r", "\n2\r", "\n3"});
  EXPECT_EQ(numbers.ReadNumericField(), 0);
  EXPECT_EQ(numbers.ReadNumericField(), 1);
  EXPECT_EQ(numbers.BytesConsumed(), 7);
  EXPECT_EQ(numbers.ReadNumericField(), 2);
  EXPECT_EQ(numbers.ReadNumericField(), 3);
  TextSource lines = TextSource::FromBlocks({"x\na\r", "\nb\r", "\r\n"});
  EXPECT_EQ(AllLines(lines), (std::vector<std::string>{"x", "a\r", "b\r\r"}));
}

TEST(TextSourceTest, TheEndIsSticky) {
  // A read that finds nothing is the end, even when a later read would find
  // bytes appended meanwhile.
  TextSource source = TextSource::FromBlocks({"a\r\n", "", "b\r\n"});
  EXPECT_EQ(source.ReadLine(), "a");
  EXPECT_TRUE(source.AtEnd());
  EXPECT_TRUE(source.AtEnd());
  EXPECT_THROW(source.ReadLine(), Failure);
}

TEST(TextSourceTest, RemainingBytesOfALogOfTenRecords) {
  // Ten records of 100 bytes; blocks of an odd size so that read-ahead lies
  // across every record boundary.
  std::string log;
  for (int i = 0; i < 10; ++i) {
    std::string record = "\"12-01-93\",\"10:00\",\"JOHN\",\"1\",\"FILE" + std::to_string(i) +
                         ".ZIP\",\"2\",\"3\",\"";
    record += std::string(100 - record.size() - 3, 'x') + "\"\r\n";
    ASSERT_EQ(record.size(), 100u);
    log += record;
  }
  std::vector<std::string> blocks;
  for (size_t at = 0; at < log.size(); at += 37) blocks.push_back(log.substr(at, 37));
  TextSource source = TextSource::FromBlocks(blocks);
  std::vector<int64_t> remaining;
  while (!source.AtEnd()) {
    std::string name;
    for (int field = 1; field <= 8; ++field) {
      std::string value = source.ReadStringField();
      if (field == 5) name = value;
    }
    EXPECT_EQ(name, "FILE" + std::to_string(remaining.size()) + ".ZIP");
    remaining.push_back(1000 - 128 * ((source.BytesConsumed() + 127) / 128));
  }
  EXPECT_EQ(remaining, (std::vector<int64_t>{872, 744, 616, 488, 488, 360, 232, 104, -24, -24}));
}

TEST(TextSourceTest, LongLinesAndManyBlocks) {
  // CR LF text with an LF inside its second line, and Unix text with a CR
  // inside its first.
  std::string line(200000, 'x');
  line[100000] = '\n';
  std::string unix_line = line;
  unix_line[100000] = '\r';
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    int64_t consumed_after_long_line;
  } cases[] = {
      {"h\r\n" + line + "\r\ntail", {"h", line, "tail"}, 200005},
      {"h\n" + unix_line + "\ntail", {"h", unix_line, "tail"}, 200003},
  };
  for (const Case& c : cases) {
    std::vector<std::string> blocks;
    for (size_t at = 0; at < c.bytes.size(); at += 4096) blocks.push_back(c.bytes.substr(at, 4096));
    TextSource source = TextSource::FromBlocks(blocks);
    for (size_t i = 0; i + 1 < c.lines.size(); ++i) {
      EXPECT_TRUE(source.ReadLine() == c.lines[i]) << "line " << i + 1;  // not printed: 200 kB
    }
    EXPECT_EQ(source.BytesConsumed(), c.consumed_after_long_line);
    EXPECT_EQ(source.ReadLine(), c.lines.back());
    EXPECT_TRUE(source.AtEnd());
  }
}

// Writes `bytes` to a new file in the test directory; returns its path.
std::string TempFile(const std::string& name, const std::string& bytes) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(TextSourceTest, ReadsAFileAcrossItsReads) {
  // A line end split by the buffer's edge, and a Ctrl-Z behind it.
  std::string first(65535, 'a');
  std::string path = TempFile("textsrc.txt", first + "\r\nb\r\n\x1A" + "c\r\n");
  TextSource source(InputFile::Open(path, "listing"));
  EXPECT_EQ(source.what(), "listing");
  EXPECT_EQ(source.ReadLine(), first);
  EXPECT_EQ(source.BytesConsumed(), 65537);
  EXPECT_EQ(source.ReadLine(), "b");
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(source.BytesConsumed(), 65540);
  source.Close();
  std::remove(path.c_str());
}

TEST(TextSourceTest, ReadsAUnixFileWhoseLineEndStraddlesTwoReads) {
  // The closing quote is the last byte but one of the first read, so the CR
  // LF behind it stands on both sides of the buffer's edge: the field's end
  // is told by a look two bytes ahead.
  std::string x(65531, 'x');
  std::string path = TempFile("textsrc_unix.txt", "a\n\"" + x + "\"\r\nz\n");
  TextSource source(InputFile::Open(path, "configuration file"));
  EXPECT_EQ(source.ReadStringField(), "a");
  EXPECT_EQ(source.ReadStringField(), x);
  EXPECT_EQ(source.BytesConsumed(), 65537);
  EXPECT_EQ(source.ReadStringField(), "z");
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(source.kind(), kUnix);
  source.Close();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace dlcount
