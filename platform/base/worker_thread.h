// A second thread that takes jobs from the main thread, one after another
// in the order given: work on bytes in memory, with no file, screen or
// signal of its own. Every signal is blocked in it, so that a stop signal
// always reaches the main thread, which acts on it at its own step
// boundaries.
#ifndef DLCOUNT_PLATFORM_BASE_WORKER_THREAD_H_
#define DLCOUNT_PLATFORM_BASE_WORKER_THREAD_H_

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace dlcount {

class WorkerThread {
 public:
  WorkerThread();
  // Drops the jobs not begun, waits for the one at hand, if any, and ends
  // the thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Gives the thread `job`, to run after those given before.
  void Start(std::function<void()> job);
  // Waits until the next job not waited for yet has ended; rethrows what
  // escaped it. Requires such a job.
  void Wait();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;  // not begun
  bool ending_ = false;
  std::deque<std::exception_ptr> escaped_;  // of each ended job not waited for
  std::thread thread_;                      // last: started once the rest is set up
};

namespace worker_internal {
// Starts `run` on a new thread that has every signal blocked.
std::thread StartWithSignalsBlocked(std::function<void()> run);
}  // namespace worker_internal

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_WORKER_THREAD_H_
