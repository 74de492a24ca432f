#include "app/console.h"

#include <string>

#include "app/error_line.h"
#include "platform/commands/command.h"

namespace dlcount {

namespace {
constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
}  // namespace

Console::Console() {
  InstallSignalHandlers();
  keyboard_ = Keyboard::Open();
  // A terminal that cannot show the screen gets none; the keys still work.
  if (const std::string unfit = ScreenUnfitReason(); !unfit.empty()) {
    PrintErrorLine("no status screen: " + unfit);
  } else {
    terminal_ = Terminal::OpenStandardOutput();
  }
  shown_ = terminal_ != nullptr || ScreenDumpRequested();
  SetBoundaryHook(this);
}

Console::~Console() { Finish(); }

void Console::AtBoundary() {
  if (keyboard_) keyboard_->PollIfDue();
  if (terminal_) {
    if (TakeContinued()) terminal_->Invalidate();
    terminal_->DrawIfDue(model().frame(), model().generation());
  }
}

void Console::Present() {
  if (terminal_) terminal_->Draw(model().frame(), model().generation());
}

void Console::CommandStarting() {
  // A key pressed before the command starts still counts.
  if (keyboard_) keyboard_->Poll();
  command_suspension_.emplace();
  // A command of this process draws only into the model and never reads the
  // keyboard: the terminal keeps the program's settings and its frame rate.
  in_process_ = CommandsRunInProcess();
  if (in_process_) return;
  Present();
  if (keyboard_) keyboard_->Suspend();
}

void Console::CommandEnded() {
  if (in_process_) {
    if (keyboard_) keyboard_->DiscardTyped();
    command_suspension_.reset();
    return;
  }
  if (keyboard_) keyboard_->Resume();
  command_suspension_.reset();
  if (terminal_) {
    terminal_->Invalidate();
    Present();
  }
}

int Console::ShowBreakAndWait() {
  status_.ConsoleText(kBreakText);
  status_.screen().LineEnd();
  status_.ConsoleText(kHitAnyKey);
  Present();
  if (keyboard_ && terminal_) keyboard_->WaitForKey();
  status_.screen().LineEnd();  // the shell's prompt goes on a line of its own
  return SignalMarked();
}

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  SetBoundaryHook(nullptr);
  Present();
  WriteScreenDumpFromEnvironment(model().frame());
  if (keyboard_) keyboard_->Restore();
  command_suspension_.reset();
}

}  // namespace dlcount
