// The keyboard on the Windows console: F10 comes as a key event read with
// ReadConsoleInputW; Ctrl+C stays a control event (signals_windows.cc).
#include <io.h>
#include <windows.h>

#include "platform/base/stop.h"
#include "platform/console/keyboard.h"

namespace dlcount {

namespace {

// What the control handler and exit need to give the console back.
struct WatchedConsole {
  HANDLE input = nullptr;
  DWORD original = 0;
  volatile LONG applied = 0;
};
WatchedConsole watched;

// Each key as an event, nothing echoed; Ctrl+C stays a control event.
constexpr DWORD kWatchMode = ENABLE_PROCESSED_INPUT;

HANDLE InputOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Takes every waiting event; returns how many F10 presses there were and
// whether any key was pressed at all.
int ReadEvents(HANDLE input, bool* any_key) {
  int presses = 0;
  // Wine's console reads its terminal only once the handle has been waited
  // on; on Windows the wait is a plain look.
  WaitForSingleObject(input, 0);
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return presses;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(input, records, 64, &got) || got == 0) return presses;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
      WORD key = records[i].Event.KeyEvent.wVirtualKeyCode;
      // Shift, Ctrl and Alt alone are no key press.
      if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) continue;
      *any_key = true;
      if (key == VK_F10) ++presses;
    }
  }
}

}  // namespace

struct Keyboard::TerminalModes {
  DWORD console_mode;
};

std::unique_ptr<Keyboard> Keyboard::Open() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return nullptr;
  return OpenOn(_open_osfhandle(reinterpret_cast<intptr_t>(input), 0), false);
}

std::unique_ptr<Keyboard> Keyboard::OpenOn(int fd, bool) {
  TerminalModes original{};
  DWORD mode = 0;
  if (fd < 0 || !GetConsoleMode(InputOf(fd), &mode) || watched.input != nullptr) return nullptr;
  original.console_mode = mode;
  std::unique_ptr<Keyboard> keyboard(new Keyboard(fd, original));
  if (!keyboard->Apply()) {
    keyboard->Restore();
    return nullptr;
  }
  return keyboard;
}

Keyboard::Keyboard(int fd, const TerminalModes& original)
    : fd_(fd), original_(std::make_unique<TerminalModes>(original)) {
  watched.original = original.console_mode;
  watched.input = InputOf(fd);
}

Keyboard::~Keyboard() { Restore(); }

bool Keyboard::InFront() const { return true; }

bool Keyboard::Apply() {
  if (!SetConsoleMode(InputOf(fd_), kWatchMode)) return false;
  watched.applied = 1;
  return true;
}

void Keyboard::Poll() {
  if (restored_ || !watched.applied) return;
  ReadAvailable();
}

void Keyboard::ReadAvailable() {
  bool any_key = false;
  for (int presses = ReadEvents(InputOf(fd_), &any_key); presses > 0; --presses) MarkStopKey();
}

void Keyboard::Suspend() {
  if (restored_ || !watched.applied) return;
  SetConsoleMode(InputOf(fd_), original_->console_mode);
  watched.applied = 0;
}

void Keyboard::Resume() {
  if (restored_) return;
  // An F10 pressed while the command ran is no stop.
  FlushConsoleInputBuffer(InputOf(fd_));
  Apply();
}

void Keyboard::DiscardTyped() {
  if (restored_ || !watched.applied) return;
  FlushConsoleInputBuffer(InputOf(fd_));
}

void Keyboard::WaitForKey() {
  if (restored_ || (!watched.applied && !Apply())) return;
  HANDLE input = InputOf(fd_);
  FlushConsoleInputBuffer(input);  // keys typed before do not count
  // Ctrl+C or a stop ends the wait as a key does; they are marks, looked at
  // between short waits.
  while (stop_internal::marks.load() == 0) {
    // Wine's console never signals the handle: the events are looked at
    // after every wait, not only when it says there are some.
    if (WaitForSingleObject(input, 50) == WAIT_FAILED) return;
    bool any_key = false;
    ReadEvents(input, &any_key);
    if (any_key) return;
  }
}

void Keyboard::Restore() {
  if (restored_) return;
  restored_ = true;
  if (watched.applied) {
    FlushConsoleInputBuffer(InputOf(fd_));
    SetConsoleMode(InputOf(fd_), original_->console_mode);
    watched.applied = 0;
  }
  watched.input = nullptr;
}

void RestoreKeyboardTerminal(bool discard_input) {
  if (watched.input != nullptr && watched.applied) {
    if (discard_input) FlushConsoleInputBuffer(watched.input);
    SetConsoleMode(watched.input, watched.original);
    watched.applied = 0;
  }
}

}  // namespace dlcount
