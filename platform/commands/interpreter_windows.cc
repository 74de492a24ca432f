#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"
#include "platform/base/os_host.h"
#include "platform/base/stop.h"
#include "platform/commands/interpreter.h"

namespace dlcount {

namespace {

Failure Win32Failure(const char* doing, const std::string& name, DWORD error) {
  return OsFailure(doing, name, ErrnoForWin32(error));
}

// What an interpreter ended by the console's Ctrl+C or Ctrl+Break exits
// with: the C runtime's default for SIGINT, or the system's own.
bool EndedByConsoleEvent(DWORD code) { return code == 3 || code == STATUS_CONTROL_C_EXIT; }

// The console's Ctrl+C, Ctrl+Break and close reach the interpreter as they
// reach the run (POSIX tells by the signal that ended it): one that failed
// while a stop or the break key is marked was stopped with the run. The
// run's own mark is set on a thread of its own, which may come a moment
// after the interpreter has ended.
void ThrowIfStoppedWithTheRun(DWORD code) {
  if (code == 0) return;
  for (int wait = 0;
       wait < 50 && EndedByConsoleEvent(code) && SignalMarked() == 0 && !BreakMarked(); ++wait) {
    Sleep(10);
  }
  if (const int marked = SignalMarked(); marked != 0) throw SignalStop{marked};
  if (BreakMarked()) throw BreakRequested{};
}

}  // namespace

// The interpreter's exit code; a name without a directory is searched for
// as Windows searches for a program.

int SpawnInterpreter(const std::string& comspec, std::string_view command_line) {
  bool search = false;
  std::string program = InterpreterProgram(comspec, &search);

  std::wstring wide_program = WidenCp437(program.c_str());
  std::wstring line =
      L"\"" + wide_program + L"\" /C " + WidenCp437(std::string(command_line).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Whatever the run has written must come before the interpreter's output.
  std::fflush(stdout);
  std::fflush(stderr);
  if (!CreateProcessW(search ? nullptr : wide_program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      0, nullptr, nullptr, &startup, &process)) {
    throw CannotStartInterpreter(comspec, std::strerror(ErrnoForWin32(GetLastError())));
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  // What the command did to the files is nothing this process saw.
  OsForgetLooks();
  DWORD code = 1;
  bool got = GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (!got) throw Win32Failure("cannot run command", std::string(command_line), GetLastError());
  ThrowIfStoppedWithTheRun(code);
  return static_cast<int>(code);
}

}  // namespace dlcount
