#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/failure.h"
#include "platform/base/os_calls.h"
#include "platform/base/stop.h"
#include "platform/commands/interpreter.h"

extern char** environ;

namespace dlcount {

namespace {

// Starts the interpreter with no signal blocked, whatever the run blocks.
pid_t StartInterpreter(const std::string& comspec, std::string_view command_line) {
  bool search = false;
  std::string program = InterpreterProgram(comspec, &search);

  std::string option = "/C";
  std::string line(command_line);
  char* argv[] = {program.data(), option.data(), line.data(), nullptr};

  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes)) {
    throw CannotStartInterpreter(comspec, std::strerror(error));
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The run ignores SIGPIPE; the interpreter is a program of its own.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Whatever the run has written must come before the interpreter's output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  int error = search ? posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ)
                     : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw CannotStartInterpreter(comspec, std::strerror(error));
  return pid;
}

// How long an interpreter that was passed a stop signal has to end before
// it is killed.
constexpr int64_t kStopGraceMs = 10000;

// Waits for the interpreter. A stop signal that reaches the run meanwhile
// (a scheduler stops the run, not the interpreter it does not know) is
// passed on, and SIGKILL follows after the grace time; after the commit
// point, where a stop waits for the last command, nothing is passed on.
int WaitForInterpreter(pid_t pid, std::string_view command_line) {
  int status = 0;
  int64_t kill_at_ms = 0;
  for (;;) {
    const int signal_number = StopsDeferred() ? 0 : SignalMarked();
    if (signal_number != 0 && kill_at_ms == 0) {
      ::kill(pid, signal_number);
      kill_at_ms = MonotonicMs() + kStopGraceMs;
    }
    const pid_t done = ::waitpid(pid, &status, kill_at_ms != 0 ? WNOHANG : 0);
    if (done == pid) {
      // What the command did to the files is nothing this process saw.
      OsForgetLooks();
      return status;
    }
    if (done < 0 && errno != EINTR) {
      throw OsFailure("cannot run command", std::string(command_line), errno);
    }
    if (kill_at_ms != 0 && done == 0) {
      if (MonotonicMs() >= kill_at_ms) {
        ::kill(pid, SIGKILL);
        kill_at_ms = INT64_MAX;
      }
      ::usleep(10000);
    }
  }
}

}  // namespace

int SpawnInterpreter(const std::string& comspec, std::string_view command_line) {
  const pid_t pid = StartInterpreter(comspec, command_line);
  const int status = WaitForInterpreter(pid, command_line);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (!WIFSIGNALED(status)) return 1;
  const int signal_number = WTERMSIG(status);
  // An interpreter ended by a stop signal means the run was stopped by it
  // (the terminal's Ctrl+C reaches the whole foreground group).
  // One that had a stop passed on and did not outlive it, SIGKILL
  // included, was stopped with the run.
  if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP ||
      (signal_number == SIGKILL && SignalMarked() != 0 && !StopsDeferred())) {
    if (const int marked = SignalMarked(); marked != 0) throw SignalStop{marked};
    if (signal_number == SIGINT && BreakMarked()) throw BreakRequested{};
    throw SignalStop{signal_number};
  }
  return 128 + signal_number;
}

}  // namespace dlcount
