#include "platform/console/stop_key_parser.h"

#include <string>

#include "gtest/gtest.h"

namespace dlcount {
namespace {

TEST(StopKeyParserTest, RecognisesTheF10Family) {
  struct Case {
    const char* bytes;
    int presses;
  } cases[] = {
      {"\x1b[21~", 1},      // F10
      {"\x1b[21;2~", 1},    // Shift
      {"\x1b[21;5~", 1},    // Ctrl
      {"\x1b[21;3~", 1},    // Alt
      {"\x1b[21;8~", 1},    // Ctrl+Alt+Shift
      {"\x1b[34~", 1},      // Shift on rxvt and the Linux console
      {"\x1b[21^", 1},      // Ctrl on rxvt
      {"\x1b[34^", 1},      // Ctrl+Shift on rxvt
      {"\x1b\x1b[21~", 1},  // Alt as a leading ESC
      {"\x1b\x1b[34^", 1},
      {"ab\x1b[A\x1b[21~q", 1},  // among other keys
      {"\x1b[21~\x1b[21;5~", 2},
      {"\x1b\x1b\x1b[21~", 1},
      {"\x1b[20~", 0},    // F9
      {"\x1b[23~", 0},    // F11
      {"\x1b[19;2~", 0},  // Shift+F8
      {"\x1b[2~", 0},     // Insert
      {"\x1b[21;17~", 0},
      {"\x1b[21", 0},  // not complete
      {"21~", 0},
  };
  for (const Case& c : cases) {
    StopKeyParser parser;
    EXPECT_EQ(parser.Feed(c.bytes, 0), c.presses) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(StopKeyParserTest, KeepsAPartialSequenceAcrossReadsForAWhile) {
  StopKeyParser parser;
  EXPECT_EQ(parser.Feed("\x1b[2", 1000), 0);
  EXPECT_EQ(parser.Feed("1;5", 1010), 0);
  EXPECT_EQ(parser.Feed("~", 1020), 1);

  EXPECT_EQ(parser.Feed("\x1b[2", 2000), 0);
  EXPECT_EQ(parser.Feed("1~", 2000 + kPartialKeyTimeoutMs + 1), 0);  // a lone ESC [ 2 long ago

  EXPECT_EQ(parser.Feed("\x1b[2", 3000), 0);
  parser.Reset();
  EXPECT_EQ(parser.Feed("1~", 3001), 0);
}

TEST(StopKeyParserTest, TakesTheTerminalsOwnSequence) {
  StopKeyParser parser;
  parser.AddSequence("\x1b[V");  // F10 on some consoles
  parser.AddSequence("not a key");
  parser.AddSequence("");
  EXPECT_EQ(parser.Feed("\x1b[V", 0), 1);
  EXPECT_EQ(parser.Feed("\x1b\x1b[V", 0), 1);
  EXPECT_EQ(parser.Feed("not a key", 0), 0);
}

}  // namespace
}  // namespace dlcount
