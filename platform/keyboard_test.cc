/*
 * Checks how stop keys and signals reach the program, at three levels. StopKeyParser is fed byte
 * strings with made-up times, and the presses it counts are compared. PtyTest opens a
 * pseudo-terminal pair, puts a Keyboard on the slave side, types through the master, and judges by
 * the terminal's modes or by what StepBoundary() throws. The signal tests run in child processes
 * and report through exit codes. In the terminal tests Settle() must come between typing and
 * Poll(), or the bytes may not have arrived.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/failure.h"
#include "platform/stop.h"

namespace dlcount {
namespace {

TEST(StopKeyParserTest, RecognisesTheF10Family) {
  struct Case {
    const char* bytes;
    int presses;
  } cases[] = {
      {"\x1b[21~", 1},                 // F10
      {"\x1b[21;2~", 1},               // Shift
      {"\x1b[21;5~", 1},               // Ctrl
      {"\x1b[21;3~", 1},               // Alt
      {"\x1b[21;8~", 1},               // Ctrl+Alt+Shift
      {"\x1b[34~", 1},                 // Shift on rxvt and the Linux console
      {"\x1b[21^", 1},                 // Ctrl on rxvt
      {"\x1b[34^", 1},                 // Ctrl+Shift on rxvt
      {"\x1b\x1b[21~", 1},             // Alt as a leading ESC
      {"\x1b\x1b[34^", 1},
      {"ab\x1b[A\x1b[21~q", 1},        // among other keys
      {"\x1b[21~\x1b[21;5~", 2},
      {"\x1b\x1b\x1b[21~", 1},
      {"\x1b[20~", 0},                 // F9
      {"\x1b[23~", 0},                 // F11
      {"\x1b[19;2~", 0},               // Shift+F8
      {"\x1b[2~", 0},                  // Insert
      {"\x1b[21;17~", 0},
      {"\x1b[21", 0},                  // not complete
      {"21~", 0},
  };
  // A new parser for each case, so that an unfinished sequence cannot join the bytes of the next
  // case.
  for (const Case& c : cases) {
    StopKeyParser parser;
    EXPECT_EQ(parser.Feed(c.bytes, 0), c.presses) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(StopKeyParserTest, KeepsAPartialSequenceAcrossReadsForAWhile) {
  StopKeyParser parser;
  // Three reads 10 ms apart add up to Ctrl+F10, counted once, at the read that completes it.
  EXPECT_EQ(parser.Feed("\x1b[2", 1000), 0);
  EXPECT_EQ(parser.Feed("1;5", 1010), 0);
  EXPECT_EQ(parser.Feed("~", 1020), 1);

  EXPECT_EQ(parser.Feed("\x1b[2", 2000), 0);
  EXPECT_EQ(parser.Feed("1~", 2000 + kPartialKeyTimeoutMs + 1), 0);  // a lone ESC [ 2 long ago

  EXPECT_EQ(parser.Feed("\x1b[2", 3000), 0);
  // Only 1 ms passes before the next read, so Reset() and not the timeout must forget the partial
  // sequence.
  parser.Reset();
  EXPECT_EQ(parser.Feed("1~", 3001), 0);
}

TEST(StopKeyParserTest, TakesTheTerminalsOwnSequence) {
  StopKeyParser parser;
  parser.AddSequence("\x1b[V");  // F10 on some consoles
  parser.AddSequence("not a key");
  parser.AddSequence("");
  EXPECT_EQ(parser.Feed("\x1b[V", 0), 1);
  // The leading ESC of Alt works before an added sequence too, and still makes one press, not two.
  EXPECT_EQ(parser.Feed("\x1b\x1b[V", 0), 1);
  EXPECT_EQ(parser.Feed("not a key", 0), 0);
}

// A pseudo-terminal: writing to `master` is typing on the keyboard.
class PtyTest : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // Both calls must succeed before the slave side can be opened.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    // Saved before a Keyboard touches the terminal; the tests compare later modes with it.
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }

  // Hands over a duplicate, so slave_ stays open for Now() whatever becomes of the keyboard's
  // descriptor.
  std::unique_ptr<Keyboard> Open() { return Keyboard::OpenOn(dup(slave_), false); }
  void Type(const char* bytes) { ASSERT_EQ(write(master_, bytes, strlen(bytes)), ssize_t(strlen(bytes))); }
  termios Now() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // Compares field by field, since padding inside termios need not match.
  static bool Same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
  }
  // Waits until the typed bytes have reached the terminal's input.
  void Settle() {
    pollfd p{slave_, POLLIN, 0};
    poll(&p, 1, 2000);
  }

  int master_ = -1, slave_ = -1;
  termios found_{};
};

TEST_F(PtyTest, WatchModesClearOnlyCanonicalInputAndEcho) {
  auto keyboard = Open();
  ASSERT_NE(keyboard, nullptr);
  termios now = Now();
  // Compared exactly, so a change to another local flag fails too. ISIG has to stay, or Ctrl+C
  // would no longer raise a signal.
  EXPECT_EQ(now.c_lflag, found_.c_lflag & ~tcflag_t(ICANON | ECHO));
  EXPECT_TRUE(now.c_lflag & ISIG);
  EXPECT_EQ(now.c_iflag, found_.c_iflag);
  EXPECT_EQ(now.c_oflag, found_.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], 1);
  EXPECT_EQ(now.c_cc[VTIME], 0);
  keyboard->Restore();
  EXPECT_TRUE(Same(Now(), found_));
  // A second Restore(), and then the destructor, must leave the restored terminal alone.
  keyboard->Restore();
  keyboard.reset();
  EXPECT_TRUE(Same(Now(), found_));
}

TEST_F(PtyTest, F10MarksTheStopAndOtherKeysDoNot) {
  auto keyboard = Open();
  ASSERT_NE(keyboard, nullptr);
  // The arrow key begins with ESC [ just as F10 does, so it tests more than plain letters would.
  Type("hello\x1b[A");
  Settle();
  keyboard->Poll();
  EXPECT_NO_THROW(StepBoundary());
  Type("\x1b[21;5~");
  Settle();
  keyboard->Poll();
  EXPECT_THROW(StepBoundary(), StopRequested);
  EXPECT_NO_THROW(StepBoundary());  // the press is consumed
}

TEST_F(PtyTest, AroundACommandTheTerminalIsAsFoundAndKeysDoNotCount) {
  auto keyboard = Open();
  ASSERT_NE(keyboard, nullptr);
  keyboard->Suspend();
  EXPECT_TRUE(Same(Now(), found_));
  // The newline is needed: with canonical input back, the terminal reports nothing readable until
  // a line is complete.
  Type("\x1b[21~\n");  // pressed while the command runs
  Settle();
  keyboard->Resume();
  EXPECT_FALSE(Same(Now(), found_));
  keyboard->Poll();
  EXPECT_NO_THROW(StepBoundary());
}

TEST_F(PtyTest, WaitForKeyDiscardsTypeaheadAndTakesTheNextKey) {
  auto keyboard = Open();
  ASSERT_NE(keyboard, nullptr);
  Type("typed before");
  Settle();
  auto start = std::chrono::steady_clock::now();
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Type("k");
  });
  keyboard->WaitForKey();
  auto waited = std::chrono::steady_clock::now() - start;
  typist.join();
  // The key comes no sooner than 150 ms after start. Had the typeahead been taken, the wait would
  // have ended at once, well below 100 ms.
  EXPECT_GE(waited, std::chrono::milliseconds(100));
}

// Each of these runs in a child process: the signal marks outlive the test.
TEST(SignalTest, InterruptIsTheBreakKey) {
  // SIG_DFL comes first because a child may inherit an ignored SIGINT. Exit code 42 comes only
  // from the catch; a StepBoundary() that returns leads to 1.
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_DFL);
        InstallSignalHandlers();
        raise(SIGINT);
        try {
          StepBoundary();
        } catch (const BreakRequested&) {
          _exit(42);
        }
        _exit(1);
      },
      testing::ExitedWithCode(42), "");
}

TEST(SignalTest, TerminateAndHangUpStopAtTheBoundary) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    // The exit code is the number carried by the exception, so it also proves which signal was
    // recorded; 0 means that nothing was thrown.
    EXPECT_EXIT(
        {
          signal(signal_number, SIG_DFL);
          InstallSignalHandlers();
          raise(signal_number);
          try {
            StepBoundary();
          } catch (const SignalStop& stop) {
            _exit(stop.signal_number);
          }
          _exit(0);
        },
        testing::ExitedWithCode(signal_number), "");
  }
}

TEST(SignalTest, IgnoredInterruptStaysIgnored) {
  // Code 7 is reached only if raise() did not kill the child and StepBoundary() did not throw.
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);
        InstallSignalHandlers();
        raise(SIGINT);
        StepBoundary();
        _exit(7);
      },
      testing::ExitedWithCode(7), "");
}

TEST_F(PtyTest, FatalSignalGivesTheTerminalBackAndStillKills) {
  // The signal ends the child before the Keyboard's destructor can run, so the restoring has to
  // happen in the signal handler.
  EXPECT_EXIT(
      {
        rlimit no_core{};
        setrlimit(RLIMIT_CORE, &no_core);
        signal(SIGSEGV, SIG_DFL);
        auto keyboard = Open();
        if (keyboard == nullptr) _exit(1);
        InstallSignalHandlers();
        raise(SIGSEGV);
        _exit(2);
      },
      testing::KilledBySignal(SIGSEGV), "");
  // Modes belong to the terminal, not to a process, so the parent sees what the dead child left.
  EXPECT_TRUE(Same(Now(), found_));
}

}  // namespace
}  // namespace dlcount
