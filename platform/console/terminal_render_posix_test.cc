// The glyph table against the system's code page 437 table (iconv).
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/console/terminal.h"

namespace dlcount {
namespace {

TEST(TerminalTest, UpperHalfAgreesWithTheSystemsCodePage) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Starts at 0x80 because iconv turns bytes 1-31 into control characters, where the glyph table
  // has the PC's pictures.
  for (int b = 0x80; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* in_at = &in;
    char* out_at = out;
    size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<size_t>(-1)) << b;
    // iconv moves out_at past what it wrote, so the distance from out is the length of the UTF-8
    // text.
    EXPECT_EQ(CellGlyph(static_cast<uint8_t>(b), GlyphSet::kUtf8), std::string(out, out_at - out))
        << b;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace dlcount
