// What the keyboards of both hosts share.
#include "platform/keyboard.h"

#include "platform/clock.h"

namespace dlcount {

void Keyboard::PollIfDue() {
  int64_t now = MonotonicMs();
  if (now - last_poll_ms_ < kKeyIntervalMs) return;
  last_poll_ms_ = now;
  Poll();
}

}  // namespace dlcount
