/*
 * Runs queued jobs on one thread and hands their outcomes back in the same order. Start appends to
 * jobs_, Run takes from its front and runs the job unlocked, and Wait takes one entry from
 * escaped_ for one ended job. Both queues are guarded by mutex_ and announced through changed_.
 */
#include "platform/base/worker_thread.h"

#include <utility>

namespace dlcount {

WorkerThread::WorkerThread()
    : thread_(worker_internal::StartWithSignalsBlocked([this] { Run(); })) {}

WorkerThread::~WorkerThread() {
  {
    std::unique_lock lock(mutex_);
    jobs_.clear();
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WorkerThread::Start(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void WorkerThread::Wait() {
  std::exception_ptr escaped;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !escaped_.empty(); });
    escaped = std::move(escaped_.front());
    escaped_.pop_front();
  }
  if (escaped) std::rethrow_exception(escaped);
}

void WorkerThread::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !jobs_.empty() || ending_; });
      if (ending_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::exception_ptr escaped;
    try {
      job();
    } catch (...) {
      escaped = std::current_exception();
    }
    // What the job held goes before the main thread is told.
    job = nullptr;
    {
      std::lock_guard lock(mutex_);
      // A job that threw nothing pushes a null pointer, so Wait still finds one entry per ended
      // job.
      escaped_.push_back(escaped);
    }
    changed_.notify_all();
  }
}

}  // namespace dlcount
