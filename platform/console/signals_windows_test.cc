// The console's control events on Windows, delivered to the handler as
// Windows calls it: wine can send neither Ctrl+Break nor a close.
#include "platform/console/signals_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "platform/base/failure.h"
#include "platform/base/stop.h"

namespace dlcount {

namespace {

// Closing the console window marks a stop, and the handler does not return:
// Windows would end the process then, before the run took its changes back.
TEST(ConsoleCloseTest, MarksAStopAndHoldsTheProcess) {
  std::atomic<bool> returned{false};
  std::thread handler([&] {
    signals_internal::DeliverControlEvent(CTRL_CLOSE_EVENT);
    returned = true;
  });
  handler.detach();  // held for good; it ends with the process
  for (int i = 0; i < 500 && SignalMarked() == 0; ++i) Sleep(10);
  ASSERT_EQ(SignalMarked(), SIGTERM);
  Sleep(200);
  EXPECT_FALSE(returned.load());
  try {
    StepBoundary();
    ADD_FAILURE() << "no stop at the boundary";
  } catch (const SignalStop& stop) {
    EXPECT_EQ(stop.signal_number, SIGTERM);
  }
}

// Wine cannot send Ctrl+Break to a console: the handler is called as
// Windows calls it. Both keys are the break key.
TEST(ConsoleControlTest, CtrlCAndCtrlBreakAreTheBreakKey) {
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    EXPECT_TRUE(signals_internal::DeliverControlEvent(event)) << event;
    EXPECT_THROW(StepBoundary(), BreakRequested) << event;
  }
}

}  // namespace
}  // namespace dlcount
