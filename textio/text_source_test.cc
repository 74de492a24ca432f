#include "textio/text_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace dlcount {
namespace {

using namespace std::string_literals;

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
  } cases[] = {
      {"a, b ,c\r\n", {"a", "b", "c"}},
      {"\"x, y\",z\r\n", {"x, y", "z"}},
      {"\"  x\"\r\n", {"  x"}},
      {"\"ab\"  cd,e", {"ab", "cd", "e"}},  // a byte behind the quote starts the next field
      {"\"ab\"  ,e", {"ab", "e"}},
      {"\"a\r\nb\"\r\n", {"a\r\nb"}},
      {"\"abc", {"abc"}},  // the end of data closes the quote
      {"x\"y\"", {"x\"y\""}},
      {"a,b\nc,d\n", {"a", "bc", "d"}},  // a bare LF ends no field
      {"a\n\rb\r\nc", {"ab", "c"}},      // nor does LF, CR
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
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBytes(c.bytes);
    EXPECT_EQ(AllStringFields(source), c.fields) << Show(c.bytes);
  }
}

TEST(TextSourceTest, Lines) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"a\n\rb\r\n", {"a\n\rb"}},  // four bytes: a CR behind an LF is text
      {"a\n\n\rb\r", {"a\n\n\rb"}},
      {"a\nb\r\n", {"a\nb"}},
      {"a\n\r\r\nb", {"a\n\r", "b"}},
      {"  lead, trail  \r\n", {"  lead, trail  "}},
      {"last", {"last"}},
      {"a\rb", {"a", "b"}},
      {"a\r\r\n", {"a", ""}},
      {"\r\n\r\n", {"", ""}},
      {"a\0b\r\n\0"s, {"ab", ""}},
      {"x\r\n\x1A", {"x"}},
      {"x\r\n\032y\r\n", {"x"}},
      {"\"q\",\r\n", {"\"q\","}},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBytes(c.bytes);
    EXPECT_EQ(AllLines(source), c.lines) << Show(c.bytes);
  }
}

TEST(TextSourceTest, NumericFields) {
  struct Case {
    std::string bytes;
    std::vector<float> values;
  } cases[] = {
      {"1 2\r\n", {1, 2}},  // a blank ends a numeric field
      {"12abc,5", {12, 5}},
      {"  5   ,7", {5, 7}},
      {"5   \r\n7", {5, 7}},
      {"1   x", {1, 0}},
      {"&H1F,-24\r\n", {31, -24}},
      {"1\n2,3", {12, 3}},  // the LF stays in the text and the number passes over it
      {"1\n\r2\r\n", {12}},
      {"\"5\"", {0}},  // a quote means nothing here
      {",", {0}},
      {"1.5e3\x1A 9", {1500}},
      {"1\0002"s, {12}},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBytes(c.bytes);
    std::vector<float> values;
    while (!source.AtEnd()) values.push_back(source.ReadNumericField());
    EXPECT_EQ(values, c.values) << Show(c.bytes);
  }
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

TEST(TextSourceTest, BlockBoundariesChangeNothing) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::string> lines;
  } cases[] = {
      {{"ab\r", "\ncd\r\n"}, {"ab", "cd"}}, {{"a\n", "\rb\r\n"}, {"a\n\rb"}},
      {{"a", "b", "c\r", "\n"}, {"abc"}},   {{"a\r\n", "b\r\n\x1A", "c\r\n"}, {"a", "b"}},
      {{"a\r\n", "\032b\r\n"}, {"a"}},
  };
  for (const Case& c : cases) {
    TextSource source = TextSource::FromBlocks(c.blocks);
    EXPECT_EQ(AllLines(source), c.lines) << Show(c.blocks[0]);
  }

  TextSource fields = TextSource::FromBlocks({"\"a,", "b\"", "  ,c", "\n", "\r,d\r", "\nx"});
  EXPECT_EQ(AllStringFields(fields), (std::vector<std::string>{"a,b", "c", "d", "x"}));
  EXPECT_EQ(fields.BytesConsumed(), 16);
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
  std::string line(200000, 'x');
  line[100000] = '\n';
  std::string bytes = line + "\r\n" + "tail";
  std::vector<std::string> blocks;
  for (size_t at = 0; at < bytes.size(); at += 4096) blocks.push_back(bytes.substr(at, 4096));
  TextSource source = TextSource::FromBlocks(blocks);
  EXPECT_EQ(source.ReadLine(), line);
  EXPECT_EQ(source.BytesConsumed(), 200002);
  EXPECT_EQ(source.ReadLine(), "tail");
  EXPECT_TRUE(source.AtEnd());
}

TEST(TextSourceTest, ReadsAFileAcrossItsReads) {
  // A line end split by the buffer's edge, and a Ctrl-Z behind it.
  std::string first(65535, 'a');
  std::string bytes = first + "\r\nb\r\n\x1A" + "c\r\n";
  std::string path = ::testing::TempDir() + "textsrc.txt";
  std::ofstream(path, std::ios::binary) << bytes;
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

}  // namespace
}  // namespace dlcount
