/*
 * Turns a frame of glyph and attribute bytes into what a terminal must receive to show it, leaving
 * out cells that already stand there. RenderFrame walks the cells in reading order, taking glyphs
 * from tables built once, colours from AttributeSgr and positions from AppendCursor. Its caller
 * must pass as front the frame the terminal shows now, or null when that is unknown. Around it are
 * the choice of a glyph set from a codeset name, the clearing of the screen, and a dump of the
 * frame to a file named in the environment.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/base/ascii.h"
#include "platform/base/os_calls.h"
#include "platform/console/terminal.h"

namespace dlcount {

namespace {

// Code page 437 as Unicode code points. Bytes 1-31 and 127 are the glyphs the
// PC shows for them, never control characters; byte 0 is a blank. 16 and 17
// are the pointers U+25BA/U+25C4, which every terminal draws one column wide.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One-column ASCII look-alikes for terminals that take no UTF-8.
constexpr char kAsciiLookAlike[] =
    " oo****.#o#oodd*><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>"
    "###|++++++|+++++++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
// 256 look-alikes and the closing NUL. A character lost or added in the literal would shift the
// glyphs after it.
static_assert(sizeof kAsciiLookAlike == 257);

struct GlyphTables {
  std::array<std::string, 256> utf8;
  std::array<std::string, 256> cp437;
  std::array<std::string, 256> ascii;

  GlyphTables() {
    for (int b = 0; b < 256; ++b) {
      char32_t c = kCp437[b];
      std::string& s = utf8[b];
      // UTF-8 by hand; three bytes are enough because the table holds nothing above U+FFFF. Byte
      // 219 is U+2588 and becomes E2 96 88.
      if (c < 0x80) {
        s += static_cast<char>(c);
      } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
      }
      ascii[b] = std::string(1, kAsciiLookAlike[b]);
      // Sent raw, bytes 1-31 would act as control codes, so the lower half uses the ASCII
      // look-alikes here too.
      cp437[b] = b >= 0x80 ? std::string(1, static_cast<char>(b)) : ascii[b];
    }
  }
};

const GlyphTables& Tables() {
  // Built on first use and kept until the program ends, so the views CellGlyph returns stay valid.
  static const GlyphTables tables;
  return tables;
}

// PC colour order is blue-green-red in bits 0-2; the terminal's is red-green-blue.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string* out, int n) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "%d", n);
  out->append(text, length);
}

void AppendCursor(std::string* out, int row, int column) {
  out->append("\x1b[");
  AppendNumber(out, row);
  out->push_back(';');
  AppendNumber(out, column);
  out->push_back('H');
}

// Unchanged cells this close behind the last one drawn are sent again rather
// than jumped over: fewer bytes than a cursor move.
constexpr int kMaxGap = 4;

}  // namespace

std::string_view CellGlyph(uint8_t byte, GlyphSet glyphs) {
  const GlyphTables& t = Tables();
  switch (glyphs) {
    case GlyphSet::kUtf8:
      return t.utf8[byte];
    case GlyphSet::kCp437:
      return t.cp437[byte];
    case GlyphSet::kAscii:
      break;
  }
  return t.ascii[byte];
}

GlyphSet GlyphSetForCodeset(std::string_view codeset) {
  auto upper = [](std::string_view s) {
    std::string u;
    for (char c : s) {
      if (c == '-' || c == '_') continue;
      u += AsciiUpper(c);
    }
    return u;
  };
  std::string name = upper(codeset);
  // Case, hyphens and underscores are already gone, so "ANSI_X3.4-1968" arrives as "ANSIX3.41968".
  // That is what glibc reports for the C locale; plain ASCII and an empty name therefore still get
  // UTF-8 glyphs.
  if (name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" || name.empty()) {
    return GlyphSet::kUtf8;
  }
  if (name == "IBM437" || name == "CP437" || name == "437") return GlyphSet::kCp437;
  return GlyphSet::kAscii;
}

std::string AttributeSgr(uint8_t attribute) {
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  // The leading 0 in the sequence drops an earlier blink. For 0x8E the foreground is 14, giving 90
  // + kPcToAnsi[6] = 93, the background 0 gives 40, and bit 7 adds ";5".
  AppendNumber(&sgr, (fg >= 8 ? 90 : 30) + kPcToAnsi[fg & 7]);
  sgr.push_back(';');
  AppendNumber(&sgr, 40 + kPcToAnsi[bg]);
  if (attribute & 0x80) sgr.append(";5");
  sgr.push_back('m');
  return sgr;
}

std::string ClearSequence(TerminalSize size) {
  std::string out = "\x1b[0m";
  AppendCursor(&out, size.rows, 1);
  // From the bottom row each line feed scrolls by one, so this many move the whole old screen up
  // before the erase. Started higher, some rows would not be scrolled out.
  out.append(size.rows, '\n');
  out.append("\x1b[H\x1b[2J");
  return out;
}

void RenderFrame(const CellFrame* front, const CellFrame& back, TerminalSize size, GlyphSet glyphs,
                 std::string* out) {
  const int rows = std::min(kScreenRows, size.rows);
  const int columns = std::min(kScreenColumns, size.columns);
  const size_t start = out->size();
  int attribute = -1;  // what the terminal draws with now; -1 unknown
  for (int row = 1; row <= rows; ++row) {
    int at = 0;  // the column the terminal cursor is in on this row; 0 unknown
    for (int column = 1; column <= columns; ++column) {
      // A cell takes two bytes: the glyph byte at index and its attribute right after it.
      int index = CellFrame::Index(row, column);
      if (front != nullptr && front->cells[index] == back.cells[index] &&
          front->cells[index + 1] == back.cells[index + 1]) {
        continue;
      }
      if (at != column) {
        bool refill = at != 0 && column - at <= kMaxGap;
        // The skipped cells may be sent again only if they all have the attribute now in force;
        // otherwise they would change colour. With the cursor in column 5 and the next change in
        // column 8, columns 5 to 7 are resent; a change in column 10 is 5 away and gets a cursor
        // move.
        for (int c = at; refill && c < column; ++c) {
          refill = back.Attribute(row, c) == attribute;
        }
        if (refill) {
          for (int c = at; c < column; ++c) out->append(CellGlyph(back.Byte(row, c), glyphs));
        } else {
          AppendCursor(out, row, column);
        }
      }
      uint8_t a = back.cells[index + 1];
      if (a != attribute) {
        out->append(AttributeSgr(a));
        attribute = a;
      }
      out->append(CellGlyph(back.cells[index], glyphs));
      // In the last column the terminal holds a pending wrap; address anew.
      at = column == size.columns ? 0 : column + 1;
    }
  }
  bool cursor_moved = front == nullptr || front->cursor_row != back.cursor_row ||
                      front->cursor_column != back.cursor_column;
  // Nothing was appended and the cursor stays put, so the terminal gets no bytes at all.
  if (out->size() == start && !cursor_moved) return;
  // Each drawn frame ends in the default rendition, which is why the next call starts with the
  // attribute unknown.
  out->append("\x1b[0m");
  AppendCursor(out, std::min(back.cursor_row, size.rows),
               std::min({back.cursor_column, kScreenColumns, size.columns}));
}

namespace {
// The file DLCOUNT_TEST_SCREEN names, read once, or nullptr.
const char* ScreenDumpPath() {
  // An unset variable and an empty one both mean that no dump is wanted.
  static const std::string path = [] {
    const char* value = std::getenv("DLCOUNT_TEST_SCREEN");
    return std::string(value != nullptr ? value : "");
  }();
  return path.empty() ? nullptr : path.c_str();
}
}  // namespace

bool ScreenDumpRequested() { return ScreenDumpPath() != nullptr; }

void WriteScreenDumpFromEnvironment(const CellFrame& frame) {
  const char* path = ScreenDumpPath();
  if (path == nullptr) return;
  int fd = OsOpenUninjected(path, kOsWrite | kOsCreate | kOsTruncate, 0644);
  if (fd < 0) return;
  // The dump is the cells as they lie in memory, followed by the cursor row and column as one byte
  // each.
  std::string bytes(frame.cells.begin(), frame.cells.end());
  bytes.push_back(static_cast<char>(frame.cursor_row));
  bytes.push_back(static_cast<char>(frame.cursor_column));
  (void)OsWriteAllUninjected(fd, bytes.data(), bytes.size());
  OsCloseQuietly(fd);
}

}  // namespace dlcount
