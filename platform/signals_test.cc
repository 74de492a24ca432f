/*
 * Raises signals in child processes and checks what the next StepBoundary() does. The stop arrives
 * there as an exception, not inside raise(), and the child's exit status tells the parent which
 * way it went.
 */
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/stop.h"

namespace dlcount {
namespace {

// Each of these runs in a child process: the signal marks outlive the test.
TEST(SignalTest, InterruptIsTheBreakKey) {
  // The default action is set first, because a SIGINT ignored by whatever started the test would
  // stay ignored.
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

// Status 7 is reached only if neither raise() nor StepBoundary() ends the child.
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
