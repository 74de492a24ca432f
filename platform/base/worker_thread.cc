#include "platform/base/worker_thread.h"

#include <utility>

namespace dlcount {

WorkerThread::WorkerThread()
    : thread_(worker_internal::StartWithSignalsBlocked([this] { Run(); })) {}

WorkerThread::~WorkerThread() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WorkerThread::Start(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    escaped_ = nullptr;
    busy_ = true;
  }
  changed_.notify_all();
}

void WorkerThread::Wait() {
  std::exception_ptr escaped;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    escaped = std::exchange(escaped_, nullptr);
  }
  if (escaped) std::rethrow_exception(escaped);
}

void WorkerThread::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return busy_ || ending_; });
      if (!busy_) return;
      job = std::move(job_);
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
      escaped_ = escaped;
      busy_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace dlcount
