/*
 * Drives the keyboard watch on a pseudo-terminal: tests type on the master side, wait for the
 * bytes to arrive, poll, and look at the result through StepBoundary or the slave's settings.
 * OpenOn refuses a second keyboard while one is open, so each must be restored before the next is
 * opened. Tests that raise signals run in the child process of EXPECT_EXIT.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/console/keyboard.h"

namespace dlcount {
namespace {

// A pseudo-terminal: writing to `master` is typing on the keyboard.
class PtyTest : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    // O_NOCTTY keeps this from becoming the test program's controlling terminal.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }

  // The keyboard closes its descriptor, so it gets a duplicate and slave_ stays usable for reading
  // the settings afterwards. The foreground check is off because this is not the controlling
  // terminal.
  std::unique_ptr<Keyboard> Open() { return Keyboard::OpenOn(dup(slave_), false); }
  void Type(const char* bytes) {
    ASSERT_EQ(write(master_, bytes, strlen(bytes)), ssize_t(strlen(bytes)));
  }
  termios Now() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  static bool Same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
  }
  // Waits until the typed bytes have reached the terminal's input.
  void Settle() {
    // Gives up after 2 seconds without failing the test. In line mode, input counts as readable
    // only once a newline was typed.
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
  EXPECT_EQ(now.c_lflag, found_.c_lflag & ~tcflag_t(ICANON | ECHO));
  EXPECT_TRUE(now.c_lflag & ISIG);
  EXPECT_EQ(now.c_iflag, found_.c_iflag);
  EXPECT_EQ(now.c_oflag, found_.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], 1);
  EXPECT_EQ(now.c_cc[VTIME], 0);
  keyboard->Restore();
  EXPECT_TRUE(Same(Now(), found_));
  // Restoring again, here and in the destructor, must do nothing, as the descriptor is already
  // closed.
  keyboard->Restore();
  keyboard.reset();
  EXPECT_TRUE(Same(Now(), found_));
}

TEST_F(PtyTest, F10MarksTheStopAndOtherKeysDoNot) {
  auto keyboard = Open();
  ASSERT_NE(keyboard, nullptr);
  // The up arrow begins with the same two bytes as F10 but must not mark a stop.
  Type("hello\x1b[A");
  Settle();
  keyboard->Poll();
  EXPECT_NO_THROW(StepBoundary());
  // Ctrl+F10: 21 is the key and 5 the modifier.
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
  // The newline is for Settle: Suspend has brought line mode back.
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
  // The key comes 150 ms or more after the start; a wait ended by the earlier typing would return
  // almost at once. The lower bound leaves some margin.
  EXPECT_GE(waited, std::chrono::milliseconds(100));
}

// Ctrl+C is a key too: the wait ends on the break key's signal, which then
// stops the run at the boundary. A watchdog ends a wait that does not.
TEST_F(PtyTest, WaitForKeyEndsOnTheBreakKey) {
  EXPECT_EXIT(
      {
        // Ctrl+C is the break key only with a terminal on standard input.
        if (dup2(slave_, STDIN_FILENO) < 0) _exit(1);
        signal(SIGINT, SIG_DFL);
        InstallSignalHandlers();
        auto keyboard = Open();
        if (keyboard == nullptr) _exit(1);
        std::thread([] {
          // WaitForKey empties the wake descriptor before it waits, so a signal sent too early
          // would be lost.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          kill(getpid(), SIGINT);
          std::this_thread::sleep_for(std::chrono::seconds(5));
          // Each exit code tells one outcome: 1 setup failed, 2 the wait hung, 3 no break was
          // raised, 42 success.
          _exit(2);
        }).detach();
        keyboard->WaitForKey();
        try {
          StepBoundary();
        } catch (const BreakRequested&) {
          _exit(42);
        }
        _exit(3);
      },
      testing::ExitedWithCode(42), "");
}

TEST_F(PtyTest, FatalSignalGivesTheTerminalBackAndStillKills) {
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
  // The child changed the same terminal this process holds open, so the settings it left behind
  // can be read here.
  EXPECT_TRUE(Same(Now(), found_));
}

}  // namespace
}  // namespace dlcount
