// The external interpreter on Windows, where the console's Ctrl+C, Ctrl+Break
// and close reach it as they reach the run.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/base/failure.h"
#include "platform/base/stop.h"
#include "platform/commands/interpreter.h"

namespace dlcount {
namespace {

class InterpreterWindowsTest : public ::testing::Test {
 protected:
  void TearDown() override { stop_internal::marks.store(0); }
};

// An interpreter that fails while the break key or a stop is marked was
// stopped with the run, as POSIX tells by the signal that ended it; one that
// finished, or failed with nothing marked, gives its status.
TEST_F(InterpreterWindowsTest, OneFailedWhileAStopIsMarkedStopsTheRun) {
  EXPECT_EQ(SpawnInterpreter("cmd.exe", "exit 3"), 3);
  MarkBreakKey();
  EXPECT_EQ(SpawnInterpreter("cmd.exe", "exit 0"), 0);
  EXPECT_THROW(SpawnInterpreter("cmd.exe", "exit 3"), BreakRequested);
  MarkSignal(SIGTERM);
  try {
    SpawnInterpreter("cmd.exe", "exit 1");
    ADD_FAILURE() << "no stop";
  } catch (const SignalStop& stop) {
    EXPECT_EQ(stop.signal_number, SIGTERM);
  }
}

}  // namespace
}  // namespace dlcount
