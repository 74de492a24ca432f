// The ways a run ends early. Every failure is one exception type, thrown where
// it is detected and caught only in main; files are RAII objects, so unwinding
// writes their buffered output and closes them.
#ifndef DLCOUNT_PLATFORM_BASE_FAILURE_H_
#define DLCOUNT_PLATFORM_BASE_FAILURE_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace dlcount {

// A failure of any kind: what was being done, the path involved (may be empty)
// and the reason. what() is the one line the operator sees, for example
// "cannot open download log C:\BBS\DL.LOG: No such file or directory"; the
// path in it as ShownPath gives it. With neither `doing` nor `path`, what()
// is the reason alone; without `doing`, it starts with the path
// ("FILES: writable by every user").
class Failure : public std::runtime_error {
 public:
  Failure(std::string doing, std::string path, std::string reason);

  const std::string& doing() const { return doing_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string doing_;
  std::string path_;
  std::string reason_;
};

// A path as a message shows it: control bytes (below 32, and 127) as \xNN,
// a backslash itself unchanged, and cut to its first 200 bytes followed by
// "..." when longer.
std::string ShownPath(std::string_view path);

// A Failure whose reason is the system's text for errno value `error`.
Failure OsFailure(std::string doing, std::string path, int error);

// The stop key (F10) was seen at a step boundary: the run ends silently, status 0.
struct StopRequested {};

// The break key (Ctrl+C) was seen at a step boundary.
struct BreakRequested {};

// SIGTERM or SIGHUP arrived; the run ends at the next step boundary with status
// 128 + signal.
struct SignalStop {
  int signal_number;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_FAILURE_H_
