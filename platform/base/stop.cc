#include "platform/base/stop.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"

namespace dlcount {

namespace stop_internal {
std::atomic<int> marks{0};
long countdown = 1;
thread_local constinit BoundaryRecorder* recorder = nullptr;
}  // namespace stop_internal

namespace {

enum Mark : int { kStopKey = 1, kBreakKey = 2, kSignal = 4 };

// Hooks run every so many boundaries: often enough for a key press to feel
// immediate, rarely enough to cost nothing on a hot loop. A prime, so that
// a loop of a few boundaries per turn (an entry and its download line take
// four) is not met at the same point of its turn every time: the frames
// drawn by the hook would show that one point only, such as an entry whose
// compare rows are not drawn yet.
constexpr long kHookInterval = 251;

BoundaryHook* hook = nullptr;
std::atomic<int> signal_number{0};
std::atomic<int> stop_key_suspensions{0};
long passed = 0;           // boundaries passed before the current countdown
long countdown_start = 1;  // value the current countdown started from
long test_stop_at = 0;     // absolute boundary number, 0 = none
long test_kill_at = 0;
long test_hold_at = 0;
std::string test_hold_file;
bool deferred = false;

// The nearest armed test boundary after `passed`, or 0.
long NextTestBoundary() {
  long next = 0;
  for (long at : {test_stop_at, test_kill_at, test_hold_at}) {
    if (at > passed && (next == 0 || at < next)) next = at;
  }
  return next;
}

void Restart() {
  long next = kHookInterval;
  long test = NextTestBoundary();
  if (test != 0 && test - passed < next) next = test - passed;
  countdown_start = next;
  stop_internal::countdown = next;
}

}  // namespace

void SetBoundaryHook(BoundaryHook* new_hook) { hook = new_hook; }

void MarkStopKey() {
  if (stop_key_suspensions.load() == 0) stop_internal::marks.fetch_or(kStopKey);
}
void MarkBreakKey() { stop_internal::marks.fetch_or(kBreakKey); }
void MarkSignal(int number) {
  signal_number.store(number);
  stop_internal::marks.fetch_or(kSignal);
}

int SignalMarked() {
  return (stop_internal::marks.load() & kSignal) != 0 ? signal_number.load() : 0;
}

bool BreakMarked() { return (stop_internal::marks.load() & kBreakKey) != 0; }

void stop_internal::SuspendStopKey() { stop_key_suspensions.fetch_add(1); }
void stop_internal::ResumeStopKey() { stop_key_suspensions.fetch_sub(1); }

void DeferStops(bool defer) {
  deferred = defer;
  if (!defer && stop_internal::marks.load() != 0) stop_internal::countdown = 0;
}

bool StopsDeferred() { return deferred; }

void StopAtBoundary(long k) {
  // The countdown restarts here, so what it has counted so far moves into
  // `passed` first.
  passed = BoundariesPassed();
  test_stop_at = passed + k;
  Restart();
}

namespace {
void ArmTestHooksFromEnvironment() {
  if (const char* kill_at = std::getenv("DLCOUNT_TEST_KILL_AT")) {
    test_kill_at = BoundariesPassed() + std::strtol(kill_at, nullptr, 10);
  }
  if (const char* hold = std::getenv("DLCOUNT_TEST_HOLD_AT")) {
    char* end = nullptr;
    test_hold_at = BoundariesPassed() + std::strtol(hold, &end, 10);
    if (*end == ':') test_hold_file = end + 1;
  }
  passed = BoundariesPassed();
  Restart();
}

}  // namespace

void HoldForTest(const std::string& file) {
  const std::string waiting = file + ".waiting";
  int fd = OsOpenUninjected(waiting.c_str(), kOsWrite | kOsCreate, 0644);
  if (fd >= 0) OsCloseQuietly(fd);
  for (int i = 0; i < 6000 && OsAccess(file.c_str(), kOsExists) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void StopAtBoundaryFromEnvironment() {
  ArmTestHooksFromEnvironment();
  const char* value = std::getenv("DLCOUNT_TEST_STOP_AT");
  if (value == nullptr) return;
  std::string_view text = value;
  long k = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), k);
  if (error == std::errc() && end == text.data() + text.size() && k >= 1) StopAtBoundary(k);
}

long BoundariesPassed() { return passed + (countdown_start - stop_internal::countdown); }

void stop_internal::Slow() {
  passed = BoundariesPassed();
  if (stop_internal::countdown <= 0 && hook != nullptr) hook->AtBoundary();
  if (test_stop_at != 0 && passed >= test_stop_at) {
    test_stop_at = 0;
    MarkStopKey();
  }
  if (test_kill_at != 0 && passed >= test_kill_at) OsKillProcess();
  if (test_hold_at != 0 && passed >= test_hold_at) {
    test_hold_at = 0;
    HoldForTest(test_hold_file);
  }
  Restart();
  if (deferred) return;
  int set = stop_internal::marks.load();
  if (set & kSignal) throw SignalStop{signal_number.load()};
  if (set & kBreakKey) {
    stop_internal::marks.fetch_and(~kBreakKey);
    throw BreakRequested{};
  }
  if (set & kStopKey) {
    stop_internal::marks.fetch_and(~kStopKey);
    throw StopRequested{};
  }
}

}  // namespace dlcount
