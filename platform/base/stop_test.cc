#include "platform/base/stop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"

namespace dlcount {
namespace {

// Passes `count` boundaries; returns how many of them raised the stop.
int PassBoundaries(int count) {
  int stops = 0;
  for (int i = 0; i < count; ++i) {
    try {
      StepBoundary();
    } catch (const StopRequested&) {
      ++stops;
    }
  }
  return stops;
}

// The count goes on across the hook interval, and the test stop falls on
// exactly the k-th boundary from the moment it is armed, also when armed
// between two hook intervals.
TEST(StepBoundary, CountsEveryBoundaryAndStopsAtTheKthFromNow) {
  long expected = BoundariesPassed() + 1000;
  EXPECT_EQ(PassBoundaries(1000), 0);
  EXPECT_EQ(BoundariesPassed(), expected);
  for (long k : {1L, 3L, 255L, 256L, 257L, 600L}) {
    StopAtBoundary(k);
    EXPECT_EQ(BoundariesPassed(), expected) << k;
    EXPECT_EQ(PassBoundaries(static_cast<int>(k) - 1), 0) << k;
    EXPECT_THROW(StepBoundary(), StopRequested) << k;
    expected += k;
    EXPECT_EQ(BoundariesPassed(), expected) << k;
    // The stop is raised once.
    EXPECT_EQ(PassBoundaries(333), 0) << k;
    expected += 333;
    EXPECT_EQ(BoundariesPassed(), expected) << k;
  }
}

// The hook meets a loop of a few boundaries per turn at every point of its
// turn, not always at the same one.
TEST(StepBoundary, TheHookMeetsEveryPointOfAShortLoop) {
  struct Recorder : BoundaryHook {
    std::vector<long> at;
    void AtBoundary() override { at.push_back(BoundariesPassed()); }
  } recorder;
  SetBoundaryHook(&recorder);
  PassBoundaries(100000);
  SetBoundaryHook(nullptr);
  ASSERT_GT(recorder.at.size(), 300u);
  for (long turn = 2; turn <= 32; ++turn) {
    std::set<long> points;
    for (long boundary : recorder.at) points.insert(boundary % turn);
    EXPECT_EQ(points.size(), static_cast<size_t>(turn)) << "a loop of " << turn << " boundaries";
  }
}

TEST(StepBoundary, TheEnvironmentArmsTheTestStop) {
  struct Case {
    const char* value;
    int stop_at;  // 0: never
  } cases[] = {
      {"3", 3}, {"1", 1}, {"0", 0}, {"-2", 0}, {"x", 0}, {"3x", 0}, {" 3", 0}, {"", 0},
  };
  for (const Case& c : cases) {
    OsSetEnvironment("DLCOUNT_TEST_STOP_AT", c.value);
    StopAtBoundaryFromEnvironment();
    OsSetEnvironment("DLCOUNT_TEST_STOP_AT", nullptr);
    int stopped_at = 0;
    for (int i = 1; i <= 5; ++i) {
      try {
        StepBoundary();
      } catch (const StopRequested&) {
        if (stopped_at == 0) stopped_at = i;
      }
    }
    EXPECT_EQ(stopped_at, c.stop_at) << "'" << c.value << "'";
  }
}

TEST(StepBoundary, StopKeyIsNoStopWhileSuspended) {
  {
    StopKeySuspension outer;
    { StopKeySuspension inner; }
    MarkStopKey();  // the outer suspension still holds
  }
  EXPECT_EQ(PassBoundaries(300), 0);
  MarkStopKey();
  EXPECT_THROW(StepBoundary(), StopRequested);
  EXPECT_EQ(PassBoundaries(300), 0);
}

}  // namespace
}  // namespace dlcount
