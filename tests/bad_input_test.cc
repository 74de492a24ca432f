// End to end: inputs far from the usual. Huge logs and listings are
// streamed; odd bytes go through as the text rules say, and the archive
// holds the log byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A log of a million counted downloads and a listing of a million lines:
// the run holds a line at a time and one 12-byte field per download, so its
// memory stays far below the size of either file.
TEST(BadInput, MillionRecordLogAndMillionLineListingInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "memory is not measured under the sanitizers";
  Board board;
  {
    std::ofstream log(board.Path("DL.LOG"), std::ios::binary);
    for (int i = 0; i < 1000000; ++i)
      log << Download("F" + std::to_string(i % 1000) + ".ZIP") << "\r\n";
    std::ofstream listing(board.Path("DIR1"), std::ios::binary);
    listing << "Header\r\n";
    for (int i = 0; i < 1000000; ++i) {
      if (i % 10 == 0) {
        listing << Entry("F" + std::to_string(i / 10 % 2000) + ".ZIP") << "\r\n";
      } else {
        listing << Indented("more about the file") << "\r\n";
      }
    }
  }
  board.Write("DL.CFG", CrLf({"1", "DL.LOG", "", "DL.ARC", "DIR1"}));
  const auto start = std::chrono::steady_clock::now();
  RunResult run = board.Dlcount("DL.CFG");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.status, 0) << run.err;
  std::string listing = board.Read("DIR1");
  // F0 to F999 were downloaded a thousand times each, F1000 to F1999 never;
  // each name stands on 50 entries.
  EXPECT_EQ(Occurrences(listing, DownloadLine("1000") + "\r\n"), 50000u);
  EXPECT_EQ(Occurrences(listing, DownloadLine("0") + "\r\n"), 50000u);
  EXPECT_EQ(Occurrences(listing, "\r\n"), 1000001u + 100000u);
  EXPECT_FALSE(board.Exists("DL.LOG"));
  EXPECT_EQ(board.Read("DL.ARC").size(), 29890000u);
  // The log is 30 MB, the listing 50 MB; the tally fields take 12 MB.
  EXPECT_LT(run.max_rss_kb, 48 * 1024);
  std::printf("1,000,000 log records and 1,000,000 listing lines: peak memory %ld KiB, %.1f s\n",
              run.max_rss_kb, seconds);
}

// A listing line of 10 MB without a line end, bytes 128-255, NUL bytes, a
// lone LF, an LF followed by a CR, and a lone CR; a log whose last field is
// 10 MB long without a line end and whose names hold such bytes.
TEST(BadInput, OddBytesGoThroughAsTheTextRulesSay) {
  Board board;
  std::string huge;
  huge.reserve(10 << 20);
  for (size_t i = 0; huge.size() < (10u << 20); ++i) {
    char c = static_cast<char>(32 + i % 224);  // blanks to byte 255, no control bytes
    huge.push_back(c);
  }
  const std::string high_name = "\x80\xe9T.ZIP";
  const std::string listing =
      std::string("Title \xb0\xb1\xb2\xdb\xff\0end\r\n", 18) +                       // NUL dropped
      Entry(high_name) + "\r\n" + Indented("bare\nLF and LF\n\rCR kept") + "\r\n" +  // one line
      Indented("lone CR") + "\r" + Indented("next") + "\r\n" +                       // two lines
      Entry("A.ZIP") + "\r\n" + Indented(huge);                                      // no line end
  const std::string expected = CrLf(
      {"Title \xb0\xb1\xb2\xdb\xff"
       "end",
       Entry(high_name), Indented("bare\nLF and LF\n\rCR kept"), Indented("lone CR"),
       Indented("next"), DownloadLine("1"), Entry("A.ZIP"), Indented(huge), DownloadLine("2")});
  std::string huge_field = huge;  // one field: no comma
  for (char& c : huge_field) {
    if (c == ',') c = '.';
  }
  const std::string log = CrLf({Download(high_name), Download(std::string("A\0.ZIP", 6))}) +
                          "(D),1,2,USER,A.ZIP,6,7," + huge_field;
  board.Write("DIR1", listing);
  board.Write("DL.LOG", log);
  board.Write("DL.ARC", std::string("old\0archive\x1a\r\n", 15));
  board.Write("DL.CFG", CrLf({"1", "DL.LOG", "", "DL.ARC", "DIR1"}));
  RunResult run = board.Dlcount("DL.CFG");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string after = board.Read("DIR1");
  EXPECT_EQ(after.size(), expected.size());
  EXPECT_TRUE(after == expected);  // not printed: 10 MB
  // The archive is a byte copy: NUL, Ctrl-Z and the unended line included.
  EXPECT_TRUE(board.Read("DL.ARC") == std::string("old\0archive\x1a\r\n", 15) + log);
  EXPECT_FALSE(board.Exists("DL.LOG"));
}

}  // namespace
}  // namespace dlcount::testing
