// The console of a run: the status screen drawn into its model, the model put
// on the terminal, the keyboard watched for F10, the break key and the
// signals turned into stop marks, and the terminal given back as found.
//
// Use, in main (driver.h):
//   Console console;
//   RunReport report;
//   try { RunDriver(path, console.screen(), console, IndexedMatching(), report); }
//   catch (const BreakRequested&) { console.ShowBreakAndWait(); }
//   catch (...) { ... }
//   console.Finish();   // then print any failure on standard error
#ifndef DLCOUNT_APP_CONSOLE_H_
#define DLCOUNT_APP_CONSOLE_H_

#include <memory>
#include <optional>

#include "display/screen.h"
#include "display/screen_events.h"
#include "display/status_screen.h"
#include "platform/base/stop.h"
#include "platform/console/keyboard.h"
#include "platform/console/signals.h"
#include "platform/console/terminal.h"
#include "replace/command_console.h"

namespace dlcount {

class Console : public CommandWatch, private BoundaryHook {
 public:
  // Installs the signal handlers (signals.h) and the boundary hook. Puts the
  // screen on the terminal when standard output is one that can show it
  // (otherwise nothing is drawn; for a terminal that cannot, TERM unset or
  // dumb or smaller than 80x25, one line on standard error says why), and
  // watches the keyboard when standard input is a terminal of
  // which the program is in the foreground. At the step boundaries the
  // keyboard is read every 10 ms and a frame drawn every 50 ms when the
  // screen changed.
  Console();

  // Finish().
  ~Console() override;

  // The status screen. With nothing to show the model on (standard output
  // is no terminal and no test dump is asked for), the events draw nothing
  // at all.
  ScreenEvents& screen() {
    return shown_ ? static_cast<ScreenEvents&>(status_) : static_cast<ScreenEvents&>(unshown_);
  }

  // Stops watching F10 and, for an external interpreter, draws the final
  // state and gives the terminal its own settings for the command. A
  // built-in command touches neither, and the frames keep their rate.
  void CommandStarting() override;
  // Discards keys typed meanwhile, watches again and, after an external
  // interpreter, draws the screen anew in full (it may have written over it).
  void CommandEnded() override;

  // The model, as the screen events left it.
  const Screen& model() const { return status_.screen(); }

  // The break key's end: "*Break*" at the cursor, "Hit any key to return to
  // system" on a new line, drawn; then keys typed before are discarded and one
  // key press is awaited (not with no keyboard, or no terminal to show the
  // request on). The cursor then goes to the next line, for the shell's
  // prompt. Returns the signal (SIGTERM, SIGHUP) that ended the wait, or 0.
  int ShowBreakAndWait();

  // Draws the final frame with the cursor where the model left it, removes
  // the boundary hook and gives the terminal its settings back exactly.
  // Idempotent.
  void Finish();

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

 private:
  void AtBoundary() override;
  // Draws what is pending now (before the program ends or waits for a key).
  void Present();

  StatusScreen status_;
  ScreenEvents unshown_;
  bool shown_ = true;
  bool in_process_ = false;  // the command now running runs in this process
  // Held from CommandStarting to CommandEnded (or Finish, when a failure
  // came between them).
  std::optional<StopKeySuspension> command_suspension_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Terminal> terminal_;
  bool finished_ = false;
};

}  // namespace dlcount

#endif  // DLCOUNT_APP_CONSOLE_H_
