// The keyboard watch and the signals of a run. F10, with or without Shift,
// Ctrl or Alt, marks the stop key; Ctrl+C (the terminal's interrupt, SIGINT)
// marks the break key; SIGTERM and SIGHUP mark a signal stop. Marks are acted
// on at the next step boundary (stop.h). The terminal's settings are given
// back exactly on every way out, fatal signals included.
#ifndef DLCOUNT_PLATFORM_KEYBOARD_H_
#define DLCOUNT_PLATFORM_KEYBOARD_H_

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dlcount {

// Recognises the F10 family in the bytes a terminal sends for key presses:
// CSI 21 ~ and its modified forms CSI 21 ; m ~, the Shift form CSI 34 ~, the
// rxvt Ctrl forms CSI 21 ^ and CSI 34 ^, each also behind an extra ESC (Alt on
// terminals that prefix it), plus any sequence added from the terminal's
// description. Every other byte is consumed and ignored. A partial sequence
// is kept across calls, and dropped when nothing follows it within 50 ms.
class StopKeyParser {
 public:
  StopKeyParser();

  // One more sequence that means F10 on this terminal. Empty texts and texts
  // not starting with ESC are ignored.
  void AddSequence(std::string_view sequence);

  // Takes bytes read at time `now_ms`; returns how many F10 presses they
  // complete.
  int Feed(std::string_view bytes, int64_t now_ms);

  // Forgets a partial sequence.
  void Reset() { pending_.clear(); }

 private:
  bool IsPrefix(std::string_view text) const;
  bool IsSequence(std::string_view text) const;

  std::vector<std::string> sequences_;
  std::string pending_;
  int64_t pending_since_ms_ = 0;
};

inline constexpr int kPartialKeyTimeoutMs = 50;

// The keyboard of an interactive run: the terminal in a mode that gives each
// key at once without echo, the interrupt character still raising SIGINT.
// Keys are read only when polled, with poll() (standard input is never made
// non-blocking).
class Keyboard {
 public:
  // The keyboard when standard input is a terminal, /dev/tty opens and the
  // program is in the terminal's foreground process group; otherwise null,
  // and the run goes on without a keyboard watch.
  static std::unique_ptr<Keyboard> Open();

  // The same on an open terminal descriptor, which the keyboard then owns (for
  // tests: the far side of a pseudo-terminal).
  static std::unique_ptr<Keyboard> OpenOn(int fd, bool require_foreground);

  // Restore().
  ~Keyboard();

  // Reads what was typed, without waiting, at most once per key interval; a
  // completed F10 marks the stop key (ignored while the stop key is
  // suspended). After the program was stopped (Ctrl+Z) and continued, the
  // watch's modes are applied again.
  void PollIfDue();
  void Poll();

  // Before a command: the terminal's own settings come back (what the
  // command sees is the terminal as the program found it).
  void Suspend();

  // After a command: keys typed meanwhile are discarded, a partial sequence is
  // forgotten, and the watch's modes are applied again.
  void Resume();

  // After a command that ran in this process, without Suspend(): keys typed
  // meanwhile are discarded and a partial sequence is forgotten.
  void DiscardTyped();

  // Discards what was typed before, then waits for one key press. A signal
  // that marks the break key or a stop (a second Ctrl+C, SIGTERM) ends the
  // wait too, as does a terminal that went away.
  void WaitForKey();

  // The terminal's settings exactly as found, unread keys discarded.
  // Idempotent.
  void Restore();

  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

 private:
  Keyboard(int fd, const termios& original);
  bool Apply();
  bool InFront() const;
  void ReadAvailable();

  int fd_;
  termios original_;
  StopKeyParser parser_;
  bool require_foreground_ = true;
  bool restored_ = false;
  int64_t last_poll_ms_ = 0;
};

// How often PollIfDue reads the keyboard.
inline constexpr int kKeyIntervalMs = 10;

// Installs the signal handlers of a run, each only for a signal whose
// disposition is the default at the call: SIGINT marks the break key; SIGTERM
// and SIGHUP mark a signal stop; SIGTSTP gives the terminal back while the
// program is stopped; SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGQUIT
// give the terminal back and end the process by the same signal. Also
// registers the terminal's restoration with atexit and std::set_terminate.
// Idempotent.
void InstallSignalHandlers();

// Puts back the dispositions InstallSignalHandlers found.
void RemoveSignalHandlers();

// True once after the program was continued from a stop (Ctrl+Z, then fg):
// the terminal may show anything now and wants a full redraw.
bool TakeContinued();

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_KEYBOARD_H_
