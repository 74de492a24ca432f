// The renderer: puts the 80 x 25 cell frame on the terminal of standard
// output. It clears the terminal once, draws the frame in the terminal's
// top-left corner with a code page 437 glyph for every cell byte and the
// terminal's 16 colours, and afterwards sends only what changed, at most one
// frame per frame interval. It uses no alternate screen and no scroll region:
// the last frame stays on the terminal when the program has ended, with the
// cursor where the model left it.
//
// The byte-producing parts are plain functions so that tests can check them.
//
// On Windows the renderer writes cells, not bytes: the frame goes into the
// top left of the console's visible window with WriteConsoleOutputW, only
// the cells that changed, each byte as its code page 437 glyph and each
// attribute as the console's own (the same bits, blinking left off). Nothing
// is cleared first and no escape sequence is sent; the plain functions
// below serve POSIX terminals, and the glyph table both.
#ifndef DLCOUNT_PLATFORM_CONSOLE_TERMINAL_H_
#define DLCOUNT_PLATFORM_CONSOLE_TERMINAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/cell_frame.h"

namespace dlcount {

// How cell bytes become characters on the terminal.
enum class GlyphSet {
  kUtf8,   // the code page 437 glyph in UTF-8
  kCp437,  // the byte itself for 128-255 (a terminal in code page 437)
  kAscii,  // a plain ASCII look-alike (a terminal in any other character set)
};

// The characters sent for cell byte `byte`: one printable character, never a
// control byte (byte 0 is a blank, bytes 1-31 and 127 their glyphs).
std::string_view CellGlyph(uint8_t byte, GlyphSet glyphs);

// The glyph set for the terminal's character set, from the locale's codeset
// name (nl_langinfo(CODESET)): UTF-8 for "UTF-8" and for the plain C locale,
// which tells nothing about the terminal (terminals of today take UTF-8);
// code page 437 for "IBM437"/"CP437"; ASCII for every other name.
GlyphSet GlyphSetForCodeset(std::string_view codeset);

// The full graphic rendition for a PC attribute: "ESC [ 0 ; fg ; bg m", with
// ";5" before the "m" when the attribute blinks. PC colour numbers reach the
// terminal's palette with blue and red swapped (and cyan and brown); bright
// foregrounds use 90-97.
std::string AttributeSgr(uint8_t attribute);

struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

// What starts the first frame: pushes what the terminal showed into its
// scrollback (the cursor to the last row, one newline per row), then homes
// the cursor and erases the screen.
std::string ClearSequence(TerminalSize size);

// Appends to `out` the bytes that turn a terminal showing `front` into one
// showing `back`; with `front` null, whatever the terminal shows, every cell
// is drawn. Only the cells of the top-left min(25, rows) x min(80, columns)
// corner are drawn and nothing is written past the terminal's last column,
// so the terminal never wraps or scrolls. When anything is sent, the bytes
// end with the graphic rendition reset and the cursor at back's cursor
// (column 81 shown in column 80, clamped to the terminal). Identical frames
// give no bytes.
void RenderFrame(const CellFrame* front, const CellFrame& back, TerminalSize size, GlyphSet glyphs,
                 std::string* out);

// Why standard output, a terminal, cannot show the 80x25 screen: TERM unset
// or "dumb", or fewer than 80 columns or 25 rows, for example "the terminal
// is 60x20, smaller than 80x25". Empty when it can, and when standard output
// is no terminal. On Windows only the console window's size counts ("the
// console window is 60x20, smaller than 80x25").
std::string ScreenUnfitReason();

// The renderer on standard output. Writing errors never fail the run: after
// one, nothing more is drawn.
class Terminal {
 public:
  // The renderer when standard output is a terminal, otherwise null (then
  // nothing is drawn at all). Clears the terminal. Watches SIGWINCH when its
  // disposition is the default. On Windows: when standard output is a
  // console whose window shows 80x25 cells at least; a window moved or
  // resized later is noticed at the next drawing and drawn in full.
  static std::unique_ptr<Terminal> OpenStandardOutput();
  ~Terminal();

  // Draws `frame` when it changed since the last drawing (its generation
  // differs, or the terminal was resized) and the frame interval has passed.
  void DrawIfDue(const CellFrame& frame, uint64_t generation);

  // Draws what differs now, whatever the interval.
  void Draw(const CellFrame& frame, uint64_t generation);

  // Forgets what the terminal shows; the next drawing is in full.
  void Invalidate() { front_valid_ = false; }

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

 private:
  Terminal(int fd, GlyphSet glyphs);
  void Send(const std::string& bytes);
  void CheckResize();

  int fd_;
  GlyphSet glyphs_;
  TerminalSize size_;
  CellFrame front_;
  bool front_valid_ = false;
  bool broken_ = false;
  uint64_t drawn_generation_ = 0;
  int64_t last_draw_ms_ = 0;
  bool watching_resize_ = false;
  std::string out_;
};

// The frame interval of the renderer: at most one frame per interval reaches
// the terminal however many events the run raises.
inline constexpr int kFrameIntervalMs = 50;

// Test hook: when the environment variable DLCOUNT_TEST_SCREEN (read once)
// names a file, the frame is written into it (replacing it) as 4000 bytes of
// cells, then the cursor row and column as two bytes. Errors are ignored.
void WriteScreenDumpFromEnvironment(const CellFrame& frame);

// True when DLCOUNT_TEST_SCREEN asks for the dump.
bool ScreenDumpRequested();

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_CONSOLE_TERMINAL_H_
