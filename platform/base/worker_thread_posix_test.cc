#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/base/worker_thread.h"

namespace dlcount {
namespace {

bool Blocked(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

// A stop signal must reach the main thread: the worker has every signal
// blocked from its start, and the main thread's mask is as it was.
TEST(WorkerThreadTest, SignalsAreBlockedInTheWorkerOnly) {
  WorkerThread worker;
  bool blocked[4] = {};
  worker.Start([&] {
    int i = 0;
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) blocked[i++] = Blocked(number);
  });
  worker.Wait();
  for (bool each : blocked) EXPECT_TRUE(each);
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_FALSE(Blocked(SIGHUP));
}

// Jobs run in the order given, one after another; each Wait() is for the
// next job, and rethrows what escaped that one only.
TEST(WorkerThreadTest, JobsRunInOrderAndEachWaitIsForTheNext) {
  WorkerThread worker;
  std::vector<int> ran;
  worker.Start([&] { ran.push_back(1); });
  worker.Start([] { throw std::runtime_error("escaped"); });
  worker.Start([&] { ran.push_back(3); });
  worker.Wait();
  EXPECT_THROW(worker.Wait(), std::runtime_error);
  worker.Wait();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

// The worker ends on every way out of the scope that holds it: after the
// job at hand, never under it; jobs not begun are dropped.
TEST(WorkerThreadTest, TheEndWaitsForTheJobAtHandAndDropsTheRest) {
  std::atomic<bool> begun{false};
  std::atomic<bool> done{false};
  std::atomic<bool> later{false};
  {
    WorkerThread worker;
    worker.Start([&] {
      begun = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
    });
    worker.Start([&] { later = true; });
    while (!begun) std::this_thread::yield();
  }
  EXPECT_TRUE(done);
  EXPECT_FALSE(later);
}

}  // namespace
}  // namespace dlcount
