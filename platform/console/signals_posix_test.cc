/*
 * Checks how raised signals surface at the next step boundary. Every case runs in a child process,
 * sets the signal's disposition, installs the handlers, raises the signal and turns the outcome of
 * StepBoundary into an exit code. The disposition and standard input must be set before
 * InstallSignalHandlers, which looks at both only during its first call.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/console/signals.h"

namespace dlcount {
namespace {

// Puts a fresh pseudo-terminal on standard input, or /dev/null.
void StandardInputFrom(bool terminal) {
  int fd = -1;
  if (terminal) {
    // The master is left open on purpose: closing it would hang up the terminal side.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(3);
    fd = open(ptsname(master), O_RDWR | O_NOCTTY);
  } else {
    fd = open("/dev/null", O_RDONLY);
  }
  // Code 3 matches no expected exit code, so a failed setup fails the test.
  if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(3);
}

// Each of these runs in a child process: the signal marks outlive the test.
TEST(SignalTest, InterruptIsTheBreakKeyOnATerminalAndAStopWithout) {
  EXPECT_EXIT(
      {
        StandardInputFrom(true);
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
  // /dev/null is no terminal, so SIGINT is given the handler of SIGTERM.
  EXPECT_EXIT(
      {
        StandardInputFrom(false);
        signal(SIGINT, SIG_DFL);
        InstallSignalHandlers();
        raise(SIGINT);
        try {
          StepBoundary();
        } catch (const SignalStop& stop) {
          _exit(stop.signal_number);
        }
        _exit(1);
      },
      testing::ExitedWithCode(SIGINT), "");
}

TEST(SignalTest, TerminateAndHangUpStopAtTheBoundary) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          signal(signal_number, SIG_DFL);
          InstallSignalHandlers();
          raise(signal_number);
          try {
            StepBoundary();
          } catch (const SignalStop& stop) {
            // SIGHUP is 1 on POSIX systems, so a missing stop exits with 0 here, not 1.
            _exit(stop.signal_number);
          }
          _exit(0);
        },
        testing::ExitedWithCode(signal_number), "");
  }
}

// Reaching code 7 needs StepBoundary to return without throwing.
TEST(SignalTest, IgnoredInterruptStaysIgnored) {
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

}  // namespace
}  // namespace dlcount
