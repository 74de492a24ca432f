#include "platform/base/worker_thread.h"

namespace dlcount::worker_internal {

// The console's stop events reach the program through a handler thread of
// the system's, never through this one: nothing to block.
std::thread StartWithSignalsBlocked(std::function<void()> run) {
  return std::thread(std::move(run));
}

}  // namespace dlcount::worker_internal
