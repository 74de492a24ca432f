// The stop marks and the step boundaries at which the run acts on them.
// The stop key, the break key and the terminating signals only set a mark;
// the run calls StepBoundary() between two elementary steps and is stopped
// there, never inside a step.
// Where the boundaries stand is behaviour: they decide what a stop can
// leave, and DLCOUNT_TEST_STOP_AT numbers them. A change that adds, removes
// or moves one says so (doc/design.md, invariant 2).
#ifndef DLCOUNT_PLATFORM_BASE_STOP_H_
#define DLCOUNT_PLATFORM_BASE_STOP_H_

#include <atomic>
#include <string>

namespace dlcount {

// Work done now and then at step boundaries: polling the keyboard, drawing a
// frame. Installed by the console session; none by default.
class BoundaryHook {
 public:
  virtual ~BoundaryHook() = default;
  virtual void AtBoundary() = 0;
};
void SetBoundaryHook(BoundaryHook* hook);

// Marks, safe to call from a signal handler.
void MarkStopKey();
void MarkBreakKey();
void MarkSignal(int signal_number);

// The signal of a signal stop marked and not yet acted on, or 0.
int SignalMarked();
// True while the break key is marked and not yet acted on.
bool BreakMarked();

namespace stop_internal {
void SuspendStopKey();
void ResumeStopKey();
}  // namespace stop_internal

// While a suspension lives (a command runs) the stop key is not watched: a
// press then is no stop. Suspensions nest: the key is watched again when the
// last one ends.
class StopKeySuspension {
 public:
  StopKeySuspension() { stop_internal::SuspendStopKey(); }
  ~StopKeySuspension() { stop_internal::ResumeStopKey(); }
  StopKeySuspension(const StopKeySuspension&) = delete;
  StopKeySuspension& operator=(const StopKeySuspension&) = delete;
};

// While deferred, the boundaries act on no mark: the marks wait for the
// first boundary after the deferral ends.
void DeferStops(bool deferred);
bool StopsDeferred();

// Test hook: the k-th step boundary from now (k >= 1) raises the stop mark.
// Also armed from the environment variable DLCOUNT_TEST_STOP_AT when it
// holds k in decimal (any other value is ignored), and two more from
// theirs: DLCOUNT_TEST_KILL_AT=k kills the process with SIGKILL at the k-th
// boundary; DLCOUNT_TEST_HOLD_AT=k:FILE makes FILE.waiting at the k-th
// boundary and waits there until FILE exists.
void StopAtBoundary(long k);
void StopAtBoundaryFromEnvironment();

// Test hooks' hold: says it waits (FILE.waiting), then waits until FILE
// exists, a minute at most.
void HoldForTest(const std::string& file);

// Number of step boundaries passed so far.
long BoundariesPassed();

// Work done ahead on a thread of its own passes no boundary of the run's:
// the boundaries it reaches are written down instead, and the main thread
// passes them, in their places, when it takes the work.
class BoundaryRecorder {
 public:
  virtual ~BoundaryRecorder() = default;
  virtual void BoundaryReached() = 0;
};

namespace stop_internal {
extern std::atomic<int> marks;
extern long countdown;
extern thread_local constinit BoundaryRecorder* recorder;
void Slow();
}  // namespace stop_internal

// While one lives, the boundaries this thread reaches go to `recorder`:
// none is counted, none stops.
class RecordedBoundaries {
 public:
  explicit RecordedBoundaries(BoundaryRecorder* recorder) { stop_internal::recorder = recorder; }
  ~RecordedBoundaries() { stop_internal::recorder = nullptr; }
  RecordedBoundaries(const RecordedBoundaries&) = delete;
  RecordedBoundaries& operator=(const RecordedBoundaries&) = delete;
};

// A boundary between two elementary steps. Throws StopRequested,
// BreakRequested or SignalStop when a mark is set; otherwise returns.
inline void StepBoundary() {
  if (stop_internal::recorder != nullptr) [[unlikely]] {
    stop_internal::recorder->BoundaryReached();
    return;
  }
  if (--stop_internal::countdown <= 0 ||
      stop_internal::marks.load(std::memory_order_relaxed) != 0) {
    stop_internal::Slow();
  }
}

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_STOP_H_
