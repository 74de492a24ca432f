/*
 * Runs one command line, in this process or in a child, as COMSPEC decides at each call. For a
 * child, StartInterpreter() spawns it and Spawn() waits and turns its wait status into one number.
 * The stop key is suspended around both ways.
 */
#include "platform/command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/builtin_commands.h"
#include "platform/failure.h"
#include "platform/file_names.h"
#include "platform/stop.h"

extern char** environ;

namespace dlcount {

namespace {

// Leaves the stop key unwatched while a command runs.
class StopKeySuspended {
 public:
  StopKeySuspended() { SuspendStopKey(true); }
  // Runs also when a Failure leaves ExecuteCommand(), so the key is watched again after a failed
  // start.
  ~StopKeySuspended() { SuspendStopKey(false); }
};

// Starts the interpreter with no signal blocked, whatever the run blocks.
pid_t StartInterpreter(const std::string& comspec, std::string_view command_line) {
  WrittenName written = SplitWrittenName(comspec);
  // A bare name is left to the PATH search of posix_spawnp; one with a drive or directory, or an
  // empty one, must resolve first.
  bool search = !comspec.empty() && written.drive.empty() && written.directory.empty();
  std::string program = comspec;
  if (!search) program = ResolveOrFail(comspec, NameUse::kRead, "cannot start command interpreter");

  std::string option = "/C";
  std::string line(command_line);
  char* argv[] = {program.data(), option.data(), line.data(), nullptr};

  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes)) {
    throw OsFailure("cannot start command interpreter", comspec, error);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without this flag the empty mask set above would be ignored and the child would inherit the
  // caller's.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  // Whatever the run has written must come before the interpreter's output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  // The spawn calls return the error number itself, so errno is not consulted.
  int error = search ? posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ)
                     : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw OsFailure("cannot start command interpreter", comspec, error);
  return pid;
}

int Spawn(const std::string& comspec, std::string_view command_line) {
  pid_t pid = StartInterpreter(comspec, command_line);
  int status = 0;
  // A signal handled here can interrupt the wait; waiting again keeps the child's status from
  // being lost.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw OsFailure("cannot run command", std::string(command_line), errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

bool CommandsRunInProcess() { return std::getenv(kComspecVariable) == nullptr; }

CommandResult ExecuteCommand(std::string_view command_line, CommandOptions options) {
  if (command_line.size() > kMaxCommandLength) {
    throw Failure("cannot run command", std::string(command_line),
                  "command line longer than 124 characters");
  }
  StopKeySuspended suspended;
  const char* comspec = std::getenv(kComspecVariable);
  if (comspec == nullptr) return RunBuiltinCommand(command_line, options);
  CommandResult result;
  result.status = Spawn(comspec, command_line);
  return result;
}

}  // namespace dlcount
