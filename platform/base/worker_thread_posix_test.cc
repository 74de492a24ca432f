#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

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

TEST(WorkerThreadTest, WaitRethrowsWhatEscapedTheJobAndTheWorkerGoesOn) {
  WorkerThread worker;
  worker.Start([] { throw std::runtime_error("escaped"); });
  EXPECT_THROW(worker.Wait(), std::runtime_error);
  int runs = 0;
  worker.Start([&] { ++runs; });
  worker.Wait();
  EXPECT_EQ(runs, 1);
}

// The worker ends on every way out of the scope that holds it: after the
// job at hand, never under it.
TEST(WorkerThreadTest, TheEndWaitsForTheJobAtHand) {
  std::atomic<bool> done{false};
  {
    WorkerThread worker;
    worker.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
    });
  }
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace dlcount
