// End to end on a real pseudo-terminal: dlcount runs in a tmux pane of
// 80 x 25, and what the pane shows is compared, cell for cell with colours,
// with the final screen of the program's own model (written by the test
// hook DLCOUNT_TEST_SCREEN). Keys are typed with send-keys. Skipped when
// tmux is not installed.
//
// No test waits for a time before it acts: each waits for a state (a text on the pane, a
// file, the run holding a listing open), with a deadline far beyond what a
// busy machine needs. A test that acts on a running run holds it in a
// listing that is a named pipe, so the run cannot end before the test has
// acted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console/cell_frame.h"
#include "platform/console/terminal.h"
#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// `text` without its line ends at the end.
std::string Chomp(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool HaveTmux() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// Far more than any state below takes to come, however busy the machine.
constexpr auto kPatience = std::chrono::seconds(90);

// Polls `state` until it holds; false when the deadline passed first.
bool Eventually(const std::function<bool()>& state) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (state()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// One tmux server of its own, with one pane of 80 x 25 running one dlcount.
class Pane {
 public:
  struct Options {
    int columns = 80, rows = 25;
    // The pane's shell starts dlcount with & (its input still the terminal)
    // and waits for it, keeping its process number in dlcount.pid.
    bool record_pid = false;
    // The terminal does not echo from the start: a key that arrives after
    // dlcount has given the terminal back then leaves no mark on the pane.
    bool no_echo = false;
    // Environment settings for dlcount, "NAME=value ...".
    std::string env;
  };

  // Runs `dlcount config` in `dir`. Around it the pane records the terminal
  // settings (stty -g) and the exit status into files of `dir`, then leaves
  // a flag file and idles for two minutes, so that the last screen stays to
  // be captured (and a server left by a crashed test goes away by itself).
  Pane(const fs::path& dir, const std::string& config) : Pane(dir, config, Options{}) {}
  Pane(const fs::path& dir, const std::string& config, Options options) : dir_(dir) {
    socket_ = (dir / "tmux.socket").string();
    std::string d = dir.string();
    std::string inner = "cd " + d + " && " + (options.no_echo ? "stty -echo; " : "") +
                        "stty -g > stty.before; LC_ALL=C.UTF-8 " + options.env +
                        " DLCOUNT_TEST_SCREEN=" + d + "/screen.dump " + DlcountCommand() + " " +
                        config + " 2> stderr.txt" +
                        (options.record_pid ? " < /dev/tty & echo $! > dlcount.pid; wait $!" : "") +
                        "; echo $? > status.txt; stty -g > stty.after; "
                        "touch finished.flag; sleep 120";
    Tmux("-f /dev/null new-session -d -x " + std::to_string(options.columns) + " -y " +
         std::to_string(options.rows) + " -s run '" + inner + "'");
  }
  ~Pane() { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) const {
    return Output("tmux -S " + socket_ + " " + args + " 2>&1");
  }

  void Keys(const std::string& keys) const { Tmux("send-keys -t run " + keys); }

  std::string Text() const { return Tmux("capture-pane -p -t run"); }
  std::string Cells() const { return Tmux("capture-pane -p -e -N -t run"); }
  // The cursor as "x,y", counted from 0.
  std::string Cursor() const { return Chomp(Tmux("display -p -t run '#{cursor_x},#{cursor_y}'")); }

  bool Finished() const { return fs::exists(dir_ / "finished.flag"); }

  // The pane terminal's settings now, and its size as "rows columns".
  std::string Settings() const { return Output("stty -g -F " + PaneTty()); }
  std::string Size() const { return Chomp(Output("stty size -F " + PaneTty())); }

  bool Shows(std::string_view text) const { return Text().find(text) != std::string::npos; }
  bool WaitUntilFinished() const {
    return Eventually([&] { return Finished(); });
  }

  std::string File(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  int Status() const { return std::atoi(File("status.txt").c_str()); }

 private:
  std::string PaneTty() const { return Chomp(Tmux("display -p -t run '#{pane_tty}'")); }

  fs::path dir_;
  std::string socket_;
};

struct ShownCell {
  std::string glyph;
  int fg = 39, bg = 49;
  bool blink = false;
};

// The pane as capture-pane -e -N gives it: rows of UTF-8 characters with
// graphic renditions between them, which carry on until changed.
std::vector<std::vector<ShownCell>> ParseCapture(const std::string& capture) {
  std::vector<std::vector<ShownCell>> rows(1);
  ShownCell state;
  for (size_t i = 0; i < capture.size();) {
    unsigned char b = capture[i];
    if (b == '\n') {
      rows.emplace_back();
      ++i;
    } else if (b == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = capture.find_first_not_of("0123456789;", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::stringstream params(capture.substr(i + 2, end - i - 2));
        std::string p;
        std::vector<int> codes;
        while (std::getline(params, p, ';')) codes.push_back(p.empty() ? 0 : std::stoi(p));
        if (codes.empty()) codes.push_back(0);
        for (int c : codes) {
          if (c == 0) {
            state = ShownCell{};
          } else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97) || c == 39) {
            state.fg = c;
          } else if ((c >= 40 && c <= 47) || c == 49) {
            state.bg = c;
          } else if (c == 5) {
            state.blink = true;
          } else if (c == 25) {
            state.blink = false;
          }
        }
      }
      i = end + 1;
    } else {
      size_t length = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
      ShownCell cell = state;
      cell.glyph = capture.substr(i, length);
      rows.back().push_back(cell);
      i += length;
    }
  }
  return rows;
}

// The rendition a terminal shows for a PC attribute: PC colours are
// blue-green-red from bit 0, the terminal's red-green-blue.
ShownCell Expected(uint8_t byte, uint8_t attribute) {
  auto swap = [](int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); };
  ShownCell cell;
  cell.glyph = std::string(CellGlyph(byte, GlyphSet::kUtf8));
  int fg = attribute & 0x0F;
  cell.fg = (fg >= 8 ? 90 : 30) + swap(fg & 7);
  cell.bg = 40 + swap((attribute >> 4) & 7);
  cell.blink = (attribute & 0x80) != 0;
  return cell;
}

// The pane (of `pane_rows` x `pane_columns`) shows the program's final
// model exactly in its top-left corner, as much of it as fits, and the
// cursor where the model left it.
void ExpectPaneShowsModel(const Pane& pane, int pane_rows = 25, int pane_columns = 80) {
  std::string dump = pane.File("screen.dump");
  ASSERT_EQ(dump.size(), 2u * kScreenRows * kScreenColumns + 2);
  auto rows = ParseCapture(pane.Cells());
  ASSERT_GE(rows.size(), static_cast<size_t>(pane_rows));
  const int shown_rows = std::min(kScreenRows, pane_rows);
  const int shown_columns = std::min(kScreenColumns, pane_columns);
  int wrong = 0;
  for (int r = 0; r < shown_rows; ++r) {
    ASSERT_GE(rows[r].size(), static_cast<size_t>(shown_columns)) << "row " << r + 1;
    for (int c = 0; c < shown_columns; ++c) {
      size_t index = 2 * (r * kScreenColumns + c);
      ShownCell want = Expected(dump[index], dump[index + 1]);
      ShownCell got = rows[r][c];
      if (UnderWine()) {
        // Wine's console writes its grey as the terminal's default colour,
        // and leaves the background (after its first) and blink out.
        if (got.fg == 39) got.fg = 37;
        got.bg = want.bg;
        got.blink = want.blink;
      }
      if (got.glyph != want.glyph || got.fg != want.fg || got.bg != want.bg ||
          got.blink != want.blink) {
        if (++wrong <= 5) {
          ADD_FAILURE() << "cell " << r + 1 << "," << c + 1 << ": shows '" << got.glyph << "' "
                        << got.fg << "/" << got.bg << (got.blink ? " blink" : "") << ", model '"
                        << want.glyph << "' " << want.fg << "/" << want.bg
                        << (want.blink ? " blink" : "");
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  int row = std::min<int>(static_cast<unsigned char>(dump[dump.size() - 2]), pane_rows);
  int column = std::min({static_cast<unsigned char>(dump.back()) + 0, 80, pane_columns});
  EXPECT_EQ(pane.Cursor(), std::to_string(column - 1) + "," + std::to_string(row - 1));
}

// A run that took itself back says so where it said it was doing so, on
// row 16 in the same colours (which ExpectPaneShowsModel compares), and the
// undo's message is gone.
void ExpectTheUndosEndIsShown(const Pane& pane) {
  std::istringstream rows(pane.Text());
  std::string row;
  for (int number = 1; number <= 16 && std::getline(rows, row); ++number) {
  }
  EXPECT_NE(row.find("THIS RUN WAS TAKEN BACK"), std::string::npos) << pane.Text();
  EXPECT_FALSE(pane.Shows("UNDOING THIS RUN")) << pane.Text();
}

// A board of 20 listings of 1,000 entries and a log of 40,000 downloads.
constexpr int kListings = 20, kEntries = 1000;
std::string ListingName(int d) { return "FILES/DIR" + std::to_string(d); }

void WriteBigBoard(const Board& board) {
  constexpr int kRecords = 40000;
  std::string config = "1\r\nDL.LOG\r\nBULLETIN.BBS\r\nDL.ARC\r\n";
  for (int d = 0; d < kListings; ++d) {
    std::string listing = "Header line\r\n";
    for (int e = 0; e < kEntries; ++e) {
      char line[64];
      std::snprintf(line, sizeof line, "F%06d.ZIP    1000  03-02-95  A file\r\n", d * kEntries + e);
      listing += line;
    }
    board.Write(ListingName(d), listing);
    config += "FILES\\DIR" + std::to_string(d) + "\r\n";
  }
  board.Write("DLCOUNT.CFG", config);
  std::string log;
  unsigned seed = 1;
  for (int i = 0; i < kRecords; ++i) {
    seed = seed * 1103515245 + 12345;
    char line[96];
    std::snprintf(line, sizeof line, "(D),03-01-95,08:00,MARY JONES,F%06u.ZIP,20000,14400,OK\r\n",
                  (seed >> 8) % (kListings * kEntries));
    log += line;
  }
  board.Write("DL.LOG", log);
}

// The run of the big board is held at a step boundary in the middle of its
// listing phase (DLCOUNT_TEST_HOLD_AT), with half the listings replaced: a
// key, a signal or a resize the test sends then reaches a run that is still
// going, and is acted on once the test lets it go on.
constexpr long kHoldBoundary = 110000;

class HeldRun {
 public:
  explicit HeldRun(const fs::path& dir) : file_(dir / "go") {}
  std::string Env() const {
    return "DLCOUNT_TEST_HOLD_AT=" + std::to_string(kHoldBoundary) + ":" + file_.string();
  }
  bool WaitUntilHeld() const {
    return Eventually([&] { return fs::exists(file_.string() + ".waiting"); });
  }
  void Release() const { std::ofstream(file_) << "go"; }

 private:
  fs::path file_;
};

class ScreenTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(ScreenTmuxTest, ExampleBoardLeavesTheModelsScreen) {
  Board board;
  board.CopyExample();
  Pane pane(board.dir(), "DLCOUNT.CFG");
  ASSERT_TRUE(pane.WaitUntilFinished());
  EXPECT_EQ(pane.Status(), 0) << pane.File("stderr.txt");
  ExpectPaneShowsModel(pane);
  EXPECT_EQ(pane.Cursor(), "0,19");  // the start of row 20, for the prompt
  std::string text = pane.Text();
  EXPECT_NE(text.find("MERIDOX DOWNLOAD COUNTER & DIRECTORY UPDATER  2.3a"), std::string::npos);
  EXPECT_EQ(pane.File("stty.after"), pane.File("stty.before"));
}

TEST_F(ScreenTmuxTest, LargerTerminalShowsTheScreenInItsCorner) {
  struct Size {
    int columns, rows;
  } sizes[] = {{100, 30}, {80, 25}};
  for (Size size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.rows);
    Board board;
    board.CopyExample();
    Pane::Options options;
    options.columns = size.columns;
    options.rows = size.rows;
    Pane pane(board.dir(), "DLCOUNT.CFG", options);
    ASSERT_TRUE(pane.WaitUntilFinished());
    EXPECT_EQ(pane.Status(), 0) << pane.File("stderr.txt");
    ExpectPaneShowsModel(pane, size.rows, size.columns);
    if (size.columns > 80) {
      auto rows = ParseCapture(pane.Cells());
      // Whatever tmux reports beyond the corner is blank in the default colours.
      for (int r = 0; r < size.rows && r < static_cast<int>(rows.size()); ++r) {
        for (int c = r < 25 ? 80 : 0; c < static_cast<int>(rows[r].size()); ++c) {
          ASSERT_EQ(rows[r][c].glyph, " ") << r + 1 << "," << c + 1;
          ASSERT_EQ(rows[r][c].bg, 49) << r + 1 << "," << c + 1;
        }
      }
    }
  }
}

// A terminal smaller than the screen, or one TERM says cannot show it, gets
// no screen and one line on standard error; F10 and Ctrl+C still stop the
// run, and the break key then waits for no key.
TEST_F(ScreenTmuxTest, TerminalThatCannotShowTheScreenGetsNoneAndKeysStillWork) {
  struct Case {
    int columns, rows;
    std::string env;
    std::string key;
    std::string line;
  };
  std::vector<Case> cases = {
      {60, 20, "", "F10", "dlcount: no status screen: the terminal is 60x20, smaller than 80x25\n"},
      {80, 24, "", "C-c", "dlcount: no status screen: the terminal is 80x24, smaller than 80x25\n"},
      {80, 25, "TERM=dumb", "C-c", "dlcount: no status screen: the terminal is dumb (TERM=dumb)\n"},
      {80, 25, "TERM=", "F10", "dlcount: no status screen: TERM is not set\n"},
  };
  if (UnderWine()) {
    // Windows has a console window of a size, and no TERM.
    cases.resize(2);
    for (Case& c : cases) c.line.replace(c.line.find("terminal"), 8, "console window");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Board board;
    WriteBigBoard(board);
    HeldRun held(board.dir());
    Pane pane(board.dir(), "DLCOUNT.CFG",
              {.columns = c.columns, .rows = c.rows, .env = c.env + " " + held.Env()});
    ASSERT_TRUE(held.WaitUntilHeld());
    pane.Keys(c.key);
    held.Release();
    ASSERT_TRUE(pane.WaitUntilFinished());
    EXPECT_EQ(pane.Status(), 0);
    EXPECT_EQ(pane.File("stderr.txt"), c.line);
    EXPECT_TRUE(board.Exists("DL.LOG")) << "the run was not stopped";
    EXPECT_FALSE(pane.Shows("DOWNLOAD COUNTER")) << pane.Text();
    EXPECT_EQ(pane.File("stty.after"), pane.File("stty.before"));
  }
}

TEST_F(ScreenTmuxTest, ResizedTerminalIsDrawnAnew) {
  Board board;
  WriteBigBoard(board);
  HeldRun held(board.dir());
  Pane pane(board.dir(), "DLCOUNT.CFG", {.env = held.Env()});
  ASSERT_TRUE(held.WaitUntilHeld());
  pane.Tmux("resize-window -t run -x 70 -y 22");
  // The terminal has its new size (and the run its SIGWINCH) before the
  // run may go on.
  ASSERT_TRUE(Eventually([&] { return pane.Size() == "22 70"; })) << pane.Size();
  held.Release();
  ASSERT_TRUE(pane.WaitUntilFinished());
  EXPECT_EQ(pane.Status(), 0) << pane.File("stderr.txt");
  ExpectPaneShowsModel(pane, 22, 70);
}

TEST_F(ScreenTmuxTest, EscapeByteInAFileNameShowsAsItsGlyph) {
  Board board;
  // An empty line after the record fails the scan there, and its screen stays.
  board.Write("DLCOUNT.CFG", "1\r\nDL.LOG\r\n\r\nDL.ARC\r\nDIR1\r\n");
  board.Write("DIR1", "");
  board.Write("DL.LOG", "(D),03-01-95,08:00,MARY JONES,A\x1b[2JB.ZIP,20000,14400,OK\r\n\r\n");
  Pane pane(board.dir(), "DLCOUNT.CFG");
  ASSERT_TRUE(pane.WaitUntilFinished());
  ExpectPaneShowsModel(pane);
  std::string text = pane.Text();
  EXPECT_NE(text.find("READING: A\u2190[2JB.ZIP"), std::string::npos) << text;
  EXPECT_EQ(pane.File("stty.after"), pane.File("stty.before"));
}

TEST_F(ScreenTmuxTest, F10StopsBetweenStepsWithStatus0) {
  Board reference;
  WriteBigBoard(reference);
  ASSERT_EQ(reference.Dlcount("DLCOUNT.CFG").status, 0);
  Board original;
  WriteBigBoard(original);
  Board board;
  WriteBigBoard(board);
  HeldRun held(board.dir());
  Pane pane(board.dir(), "DLCOUNT.CFG", {.env = held.Env()});
  ASSERT_TRUE(held.WaitUntilHeld());
  // One press, while the run is in a listing (no command runs): the run
  // reads the key at a step boundary and stops at the next.
  pane.Keys("F10");
  held.Release();
  ASSERT_TRUE(pane.WaitUntilFinished());
  EXPECT_EQ(pane.Status(), 0) << pane.File("stderr.txt");
  EXPECT_EQ(pane.File("stderr.txt"), "");
  EXPECT_TRUE(board.Exists("DL.LOG")) << "the run was not stopped";
  for (int d = 0; d < kListings; ++d) {
    const std::string name = ListingName(d);
    // A stopped run takes back the listings it had replaced.
    EXPECT_EQ(board.Read(name), original.Read(name)) << name << " is not taken back";
  }
  ExpectPaneShowsModel(pane);
  ExpectTheUndosEndIsShown(pane);
  EXPECT_EQ(pane.File("stty.after"), pane.File("stty.before"));
}

TEST_F(ScreenTmuxTest, BreakKeyShowsItsTextsAndEndsOnAKey) {
  Board board;
  WriteBigBoard(board);
  HeldRun held(board.dir());
  // Keys pressed after the run leave no echo on the pane.
  Pane pane(board.dir(), "DLCOUNT.CFG", {.no_echo = true, .env = held.Env()});
  ASSERT_TRUE(held.WaitUntilHeld());
  pane.Keys("C-c");
  held.Release();
  ASSERT_TRUE(Eventually([&] { return pane.Shows("Hit any key to return to system"); }))
      << pane.Text();
  // A run that did not wait for a key would have ended by now; a busy
  // machine can only hide that, never fail a run that waits.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_FALSE(pane.Finished()) << "did not wait for a key";
  std::string text = pane.Text();
  size_t at = text.find("Hit any key to return to system");
  ASSERT_NE(at, std::string::npos) << text;
  size_t line_start = text.rfind('\n', at - 2);  // the row before holds *Break*
  ASSERT_NE(line_start, std::string::npos);
  EXPECT_NE(text.substr(line_start, at - line_start).find("*Break*"), std::string::npos) << text;
  EXPECT_EQ(text[at - 1], '\n');  // at the start of its row
  ExpectTheUndosEndIsShown(pane);
  EXPECT_LT(text.find("THIS RUN WAS TAKEN BACK"), line_start)
      << "shown after the break key's texts";
  // The request is drawn before the keys typed until then are discarded, so
  // a key is pressed until one ends the wait.
  ASSERT_TRUE(Eventually([&] {
    if (pane.Finished()) return true;
    pane.Keys("x");
    return false;
  }));
  EXPECT_EQ(pane.Status(), 0) << pane.File("stderr.txt");
  EXPECT_TRUE(board.Exists("DL.LOG"));
  ExpectPaneShowsModel(pane);
  EXPECT_EQ(pane.File("stty.after"), pane.File("stty.before"));
}

// SIGTERM while the break key waits for a key ends the wait with the
// signal's status, not a silent 0.
TEST_F(ScreenTmuxTest, TerminateDuringTheBreakKeysWaitEndsWithItsStatus) {
  Board board;
  WriteBigBoard(board);
  HeldRun held(board.dir());
  // In the foreground, where Ctrl+C reaches it: its process number is the
  // pane shell's child's.
  Pane pane(board.dir(), "DLCOUNT.CFG", {.env = held.Env()});
  ASSERT_TRUE(held.WaitUntilHeld());
  const std::string shell = Chomp(pane.Tmux("display -p -t run '#{pane_pid}'"));
  int pid = 0;
  std::ifstream("/proc/" + shell + "/task/" + shell + "/children") >> pid;
  ASSERT_GT(pid, 1);
  pane.Keys("C-c");
  held.Release();
  ASSERT_TRUE(Eventually([&] { return pane.Shows("Hit any key to return to system"); }))
      << pane.Text();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.WaitUntilFinished());
  EXPECT_EQ(pane.Status(), 128 + SIGTERM);
  EXPECT_EQ(pane.File("stderr.txt"), "dlcount: stopped by signal 15\n");
  EXPECT_TRUE(board.Exists("DL.LOG"));
  EXPECT_EQ(pane.File("stty.after"), pane.File("stty.before"));
}

TEST_F(ScreenTmuxTest, TerminateStopsAtABoundaryAndGivesTheTerminalBack) {
  Board board;
  WriteBigBoard(board);
  HeldRun held(board.dir());
  Pane pane(board.dir(), "DLCOUNT.CFG", {.record_pid = true, .env = held.Env()});
  ASSERT_TRUE(held.WaitUntilHeld());
  int pid = 0;
  ASSERT_TRUE(Eventually([&] { return (pid = std::atoi(pane.File("dlcount.pid").c_str())) > 1; }));
  // The keyboard is watched: the terminal is in the watch's modes.
  EXPECT_TRUE(Eventually([&] { return pane.Settings() != pane.File("stty.before"); }));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  held.Release();
  ASSERT_TRUE(pane.WaitUntilFinished());
  EXPECT_EQ(pane.Status(), 128 + SIGTERM);
  EXPECT_EQ(pane.File("stderr.txt"), "dlcount: stopped by signal 15\n");
  EXPECT_TRUE(board.Exists("DL.LOG"));
  ExpectPaneShowsModel(pane);
  EXPECT_EQ(pane.File("stty.after"), pane.File("stty.before"));
}

// Without a terminal on standard output nothing is drawn, and the run is
// the same; the model still holds the end screen.
TEST(ScreenWithoutTerminal, NothingIsDrawn) {
  Board board;
  board.CopyExample();
  std::string dump = (board.dir() / "screen.dump").string();
  RunResult result = board.Dlcount("DLCOUNT.CFG", {{"DLCOUNT_TEST_SCREEN", dump}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  std::ifstream in(dump, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 4002u);
  EXPECT_EQ(bytes[4000], 20);  // the end screen's cursor row
  EXPECT_EQ(bytes[4001], 1);
}

}  // namespace
}  // namespace dlcount::testing
