// poll() for the one wait of the platform layer on Windows: a descriptor
// there is never non-blocking, so the wait only sleeps.
#ifndef DLCOUNT_PLATFORM_WINDOWS_INCLUDE_POLL_H_
#define DLCOUNT_PLATFORM_WINDOWS_INCLUDE_POLL_H_

#include <unistd.h>

#define POLLIN 1
#define POLLOUT 4

struct pollfd {
  int fd;
  short events;
  short revents;
};

inline int poll(struct pollfd*, unsigned long, int timeout_ms) {
  if (timeout_ms > 0) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
  return 0;
}

#endif  // DLCOUNT_PLATFORM_WINDOWS_INCLUDE_POLL_H_
