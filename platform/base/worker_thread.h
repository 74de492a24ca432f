// A second thread that takes one job at a time from the main thread: work
// on bytes in memory, with no file, screen or signal of its own. Every
// signal is blocked in it, so that a stop signal always reaches the main
// thread, which acts on it at its own step boundaries.
#ifndef DLCOUNT_PLATFORM_BASE_WORKER_THREAD_H_
#define DLCOUNT_PLATFORM_BASE_WORKER_THREAD_H_

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace dlcount {

class WorkerThread {
 public:
  WorkerThread();
  // Waits for the job at hand, if any, and ends the thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Hands `job` to the thread. Requires that no job is at hand (Wait()
  // came after the last Start()).
  void Start(std::function<void()> job);
  // Waits until the job at hand has ended; rethrows what escaped it.
  void Wait();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;
  bool ending_ = false;
  std::exception_ptr escaped_;
  std::thread thread_;  // last: started once the rest is set up
};

namespace worker_internal {
// Starts `run` on a new thread that has every signal blocked.
std::thread StartWithSignalsBlocked(std::function<void()> run);
}  // namespace worker_internal

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_WORKER_THREAD_H_
