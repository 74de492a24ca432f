#include <pthread.h>
#include <signal.h>

#include "platform/base/worker_thread.h"

namespace dlcount::worker_internal {

std::thread StartWithSignalsBlocked(std::function<void()> run) {
  // The new thread inherits the mask in force when it is made, so no signal
  // can reach it even before its first instruction.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread thread;
  try {
    thread = std::thread(std::move(run));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace dlcount::worker_internal
