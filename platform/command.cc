#include "platform/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/failure.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/os_calls.h"
#include "platform/stop.h"

extern char** environ;

namespace dlcount {

namespace {

// The interpreter's messages end in CR LF, as everything on the board's
// console and in its files does.
constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kCopyChunk = 64 * 1024;
constexpr std::string_view kCopiedMessage = "        1 file(s) copied";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}


std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string ResolveOrFail(std::string_view name, NameUse use, const char* doing) {
  std::string host_path, reason;
  if (!ResolveName(name, use, &host_path, &reason)) {
    throw Failure(doing, std::string(name), reason);
  }
  return host_path;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------- COPY

struct Source {
  std::string name;  // as written, for messages
  std::string host_path;
  UniqueFd fd;       // not valid when the file does not exist
  struct stat st = {};
};

// Copies from the source's current position to its end; returns the bytes
// copied.
size_t CopyAll(Source& source, int to, char* buffer, const std::string& dest_name) {
  size_t copied = 0;
  for (;;) {
    ssize_t n = OsRead(source.fd.get(), buffer, kCopyChunk);
    if (n < 0) throw OsFailure("cannot read file", source.name, errno);
    if (n == 0) return copied;
    if (!OsWriteAll(to, buffer, static_cast<size_t>(n))) {
      throw OsFailure("cannot write file", dest_name, errno);
    }
    copied += static_cast<size_t>(n);
  }
}

// Makes a rename in `dir` durable.
void SyncDirectory(const std::string& dir, const std::string& dest_name) {
  int fd = OsOpen(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw OsFailure("cannot write file", dest_name, errno);
  UniqueFd owner(fd);
  // Some file systems cannot sync a directory at all; that is no failure.
  if (OsFsync(fd) != 0 && errno != EINVAL) throw OsFailure("cannot write file", dest_name, errno);
  if (OsClose(owner.Release()) != 0) throw OsFailure("cannot write file", dest_name, errno);
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Renames the file over `dest_host` in one step.
  void RenameOver(const std::string& dest_host, const std::string& dest_name) {
    DirectoryChange renamed_from(path_);
    DirectoryChange renamed_to(dest_host);
    if (OsRename(path_.c_str(), dest_host.c_str()) != 0) {
      throw OsFailure("cannot create file", dest_name, errno);
    }
    renamed_from.Done(false);
    renamed_to.Done(true);
    path_.clear();
  }

 private:
  std::string path_;
};

// The file of `fd` (now as `made` says) takes what the operator set on the
// file `old` it replaces; ownership only where allowed.
void KeepModeAndOwner(int fd, const struct stat& made, const struct stat& old) {
  if ((made.st_mode & 07777) != (old.st_mode & 07777)) (void)::fchmod(fd, old.st_mode & 07777);
  if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
    (void)::fchown(fd, old.st_uid, old.st_gid);
  }
}

enum class Made { kYes, kTaken, kFailed, kUnsupported };

// Makes a fresh temporary name beside `dest_host` with `create`, which tells
// what became of one try; returns the name, or "" when `create` found the
// way unsupported.
template <typename Create>
std::string CreateTemporary(const std::string& dest_host, const std::string& dest_name,
                            Create create) {
  static unsigned counter = 0;
  std::string dir = HostDirectoryOf(dest_host);
  std::string prefix = dest_host.find('/') == std::string::npos ? ""
                       : dir.back() == '/'                      ? dir
                                                                : dir + "/";
  for (int attempt = 0;; ++attempt) {
    char suffix[48];
    static const long pid = static_cast<long>(::getpid());
    std::snprintf(suffix, sizeof suffix, ".dlcmd-%ld-%u.tmp", pid, ++counter);
    std::string temp_path = prefix + suffix;
    DirectoryChange change(temp_path);
    switch (create(temp_path)) {
      case Made::kYes:
        change.Done(true);
        return temp_path;
      case Made::kUnsupported:
        return "";
      case Made::kTaken:
        if (attempt < 100) continue;
        errno = EEXIST;
        [[fallthrough]];
      case Made::kFailed:
        throw OsFailure("cannot create file", dest_name, errno);
    }
  }
}

// DEST takes the scratch source's file under a second name: a temporary
// link beside DEST is renamed over it, so DEST is its old or its new content
// at every moment, and the source keeps its name until it is deleted. No
// byte is copied and nothing waits for the disk. Returns false, having
// changed nothing, where the file system has no second names.
bool ReplaceWithLink(Source& source, const std::string& dest_name, const std::string& dest_host,
                     const struct stat* dest_st) {
  if (dest_st != nullptr) KeepModeAndOwner(source.fd.get(), source.st, *dest_st);
  std::string temp_path = CreateTemporary(dest_host, dest_name, [&](const std::string& path) {
    if (OsLink(source.host_path.c_str(), path.c_str()) == 0) return Made::kYes;
    if (errno == EEXIST) return Made::kTaken;
    if (errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP || errno == EXDEV ||
        errno == ENOSYS) {
      return Made::kUnsupported;
    }
    return Made::kFailed;
  });
  if (temp_path.empty()) return false;
  TemporaryFile(temp_path).RenameOver(dest_host, dest_name);
  return true;
}

// DEST gets the sources' bytes through a temporary file beside it that is
// renamed into place, so that DEST is at every moment its old or its new
// content, never a part.
void ReplaceWithCopy(std::vector<Source*>& sources, const std::string& dest_name,
                     const std::string& dest_host, const struct stat* dest_st, char* buffer) {
  std::string dir = HostDirectoryOf(dest_host);
  int fd = -1;
  std::string temp_path = CreateTemporary(dest_host, dest_name, [&](const std::string& path) {
    fd = OsOpen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd >= 0 ? Made::kYes : errno == EEXIST ? Made::kTaken : Made::kFailed;
  });
  UniqueFd out(fd);
  TemporaryFile temporary(temp_path);
  struct stat made;
  if (dest_st != nullptr && ::fstat(fd, &made) == 0) KeepModeAndOwner(fd, made, *dest_st);
  for (Source* source : sources) CopyAll(*source, fd, buffer, dest_name);
  if (OsFsync(fd) != 0) throw OsFailure("cannot write file", dest_name, errno);
  if (OsClose(out.Release()) != 0) throw OsFailure("cannot write file", dest_name, errno);
  temporary.RenameOver(dest_host, dest_name);
  SyncDirectory(dir, dest_name);
}

// COPY A+B A: B is appended to A in place. On any failure A is cut back to
// its old length, so it holds its old content or all of B, never a part.
void AppendInPlace(std::vector<Source*>& sources, const std::string& dest_name,
                   const std::string& dest_host, char* buffer) {
  int fd = OsOpen(dest_host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw OsFailure("cannot open file", dest_name, errno);
  UniqueFd out(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) throw OsFailure("cannot open file", dest_name, errno);
  off_t old_length = st.st_size;
  // The board may append to a source (its download log) while the copy runs;
  // what came during the copy and its sync is taken too, a few rounds at
  // most, so that the log delete command that follows loses as little as
  // can be.
  constexpr int kTailRounds = 4;
  try {
    for (Source* source : sources) CopyAll(*source, fd, buffer, dest_name);
    if (OsFsync(fd) != 0) throw OsFailure("cannot write file", dest_name, errno);
    for (int round = 0; round < kTailRounds; ++round) {
      size_t tail = 0;
      for (Source* source : sources) tail += CopyAll(*source, fd, buffer, dest_name);
      if (tail == 0) break;
      if (OsFsync(fd) != 0) throw OsFailure("cannot write file", dest_name, errno);
    }
  } catch (const Failure&) {
    (void)::ftruncate(fd, old_length);
    (void)::fsync(fd);
    throw;
  }
  if (OsClose(out.Release()) != 0) {
    int error = errno;
    (void)::truncate(dest_host.c_str(), old_length);
    throw OsFailure("cannot write file", dest_name, error);
  }
}

void Copy(std::string_view arguments, std::string* messages, CommandOptions options) {
  // "A + B" is "A+B".
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    char c = arguments[i];
    if (IsBlank(c)) {
      size_t next = i;
      while (next < arguments.size() && IsBlank(arguments[next])) ++next;
      bool before_plus = next < arguments.size() && arguments[next] == '+';
      bool after_plus = !joined.empty() && joined.back() == '+';
      if (before_plus || after_plus) {
        i = next - 1;
        continue;
      }
    }
    joined.push_back(c);
  }
  std::vector<std::string_view> words = SplitWords(joined);
  if (words.size() < 2) throw Failure("cannot copy", "", "a source and a destination are required");
  if (words.size() > 2) throw Failure("cannot copy", std::string(words[2]), "too many parameters");

  std::vector<Source> sources;
  std::string_view list = words[0];
  for (size_t start = 0;;) {
    size_t plus = list.find('+', start);
    std::string_view part = list.substr(start, plus == std::string_view::npos ? std::string_view::npos
                                                                              : plus - start);
    if (part.empty()) throw Failure("cannot copy", std::string(list), "a source name is empty");
    Source source;
    source.name = part;
    sources.push_back(std::move(source));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string dest_name(words[1]);

  for (Source& source : sources) {
    source.host_path = ResolveOrFail(source.name, NameUse::kRead, "cannot open file");
  }
  std::string dest_host = ResolveOrFail(dest_name, NameUse::kWrite, "cannot create file");

  std::vector<Source*> present;
  for (Source& source : sources) {
    int fd = OsOpen(source.host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // A missing source is left out as long as another one exists, so that
      // the first COPY ARCHIVE+LOG ARCHIVE creates the archive.
      if (errno == ENOENT) continue;
      throw OsFailure("cannot open file", source.name, errno);
    }
    source.fd = UniqueFd(fd);
    if (::fstat(fd, &source.st) != 0) throw OsFailure("cannot open file", source.name, errno);
    present.push_back(&source);
  }
  if (present.empty()) throw OsFailure("cannot open file", sources[0].name, ENOENT);

  // A destination that is a link is replaced where it points.
  struct stat dest_st;
  bool dest_exists = ::lstat(dest_host.c_str(), &dest_st) == 0;
  if (dest_exists && S_ISLNK(dest_st.st_mode)) {
    if (char* real = ::realpath(dest_host.c_str(), nullptr)) {
      dest_host = real;
      std::free(real);
    }
    dest_exists = ::stat(dest_host.c_str(), &dest_st) == 0;
  }
  if (dest_exists && S_ISDIR(dest_st.st_mode)) {
    throw OsFailure("cannot create file", dest_name, EISDIR);
  }

  std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  bool append = sources.size() > 1 && sources[0].fd.valid() && dest_exists &&
                SameFile(sources[0].st, dest_st);
  if (append) {
    std::vector<Source*> rest(present.begin() + 1, present.end());
    for (Source* source : rest) {
      if (SameFile(source->st, dest_st)) {
        throw Failure("cannot copy file", source->name, "the file cannot be copied onto itself");
      }
    }
    sources[0].fd = UniqueFd();
    AppendInPlace(rest, dest_name, dest_host, buffer.get());
  } else {
    if (present.size() == 1 && dest_exists && SameFile(present[0]->st, dest_st)) {
      throw Failure("cannot copy file", present[0]->name, "the file cannot be copied onto itself");
    }
    const struct stat* old_dest = dest_exists ? &dest_st : nullptr;
    bool shared = options.scratch_source && sources.size() == 1 &&
                  S_ISREG(present[0]->st.st_mode) &&
                  ReplaceWithLink(*present[0], dest_name, dest_host, old_dest);
    if (!shared) ReplaceWithCopy(present, dest_name, dest_host, old_dest, buffer.get());
  }
  // The sources were only read: closing them cannot lose a byte, so it must
  // not turn a finished copy into a failure.
  for (Source& source : sources) source.fd = UniqueFd();
  messages->append(kCopiedMessage);
  messages->append(kLineEnd);
}

// ---------------------------------------------------------------- DEL

void Delete(std::string_view arguments) {
  std::vector<std::string_view> words = SplitWords(arguments);
  if (words.empty()) throw Failure("cannot delete", "", "a file name is required");
  if (words.size() > 1) throw Failure("cannot delete", std::string(words[1]), "too many parameters");
  DeleteFiles(words[0], "file");
}

// ---------------------------------------------------------------- the line

// Runs one command without its redirection; failures become the message.
int RunCommand(std::string_view command, std::string* messages, CommandOptions options) {
  try {
    command = TrimBlanks(command);
    if (command.empty()) return 0;
    size_t end = 0;
    while (end < command.size() && !IsBlank(command[end])) ++end;
    std::string_view word = command.substr(0, end);
    std::string_view arguments = command.substr(end);
    if (EqualIgnoringCase(word, "COPY")) {
      Copy(arguments, messages, options);
    } else if (EqualIgnoringCase(word, "DEL") || EqualIgnoringCase(word, "ERASE")) {
      Delete(arguments);
    } else {
      throw Failure("unknown command", std::string(word), "");
    }
    return 0;
  } catch (const Failure& failure) {
    messages->append(failure.what());
    messages->append(kLineEnd);
    return 1;
  }
}

enum class Target { kConsole, kNull, kFile };

// NUL and CON are devices in every directory, with or without a colon.
Target ClassifyTarget(std::string_view target) {
  size_t last_separator = target.find_last_of("/\\");
  std::string_view last =
      last_separator == std::string_view::npos ? target : target.substr(last_separator + 1);
  if (last_separator == std::string_view::npos && last.size() >= 2 && last[1] == ':') {
    last.remove_prefix(2);
  }
  if (!last.empty() && last.back() == ':') last.remove_suffix(1);
  if (EqualIgnoringCase(last, "NUL")) return Target::kNull;
  if (EqualIgnoringCase(last, "CON")) return Target::kConsole;
  return Target::kFile;
}

CommandResult RunLine(std::string_view line, CommandOptions options) {
  CommandResult result;
  std::string_view command = line;
  Target target = Target::kConsole;
  std::optional<OutputFile> redirect;
  size_t arrow = line.find('>');
  if (arrow != std::string_view::npos) {
    command = line.substr(0, arrow);
    std::string_view target_name = TrimBlanks(line.substr(arrow + 1));
    if (target_name.empty()) throw Failure("cannot redirect output", "", "no file named");
    std::vector<std::string_view> words = SplitWords(target_name);
    if (words.size() > 1) throw Failure("cannot redirect output", std::string(words[1]), "too many parameters");
    target = ClassifyTarget(target_name);
    if (target == Target::kFile) redirect.emplace(OutputFile::Create(target_name, "file"));
  }
  std::string messages;
  result.status = RunCommand(command, &messages, options);
  if (result.status != 0) {
    std::string_view reason = messages;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.remove_suffix(1);
    result.failure_reason = reason.substr(reason.find_last_of("\r\n") + 1);
  }
  switch (target) {
    case Target::kConsole:
      result.console_text = std::move(messages);
      break;
    case Target::kNull:
      break;
    case Target::kFile:
      redirect->Write(messages);
      redirect->Close();
      break;
  }
  return result;
}

// Leaves the stop key unwatched while a command runs.
class StopKeySuspended {
 public:
  StopKeySuspended() { SuspendStopKey(true); }
  ~StopKeySuspended() { SuspendStopKey(false); }
};

int Spawn(const std::string& comspec, std::string_view command_line) {
  bool search = !comspec.empty() && comspec.find_first_of("/\\") == std::string::npos &&
                !(comspec.size() >= 2 && comspec[1] == ':');
  std::string program = comspec;
  if (!search) program = ResolveOrFail(comspec, NameUse::kRead, "cannot start command interpreter");

  std::string option = "/C";
  std::string line(command_line);
  char* argv[] = {program.data(), option.data(), line.data(), nullptr};

  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes)) {
    throw OsFailure("cannot start command interpreter", comspec, error);
  }
  // The interpreter starts with no signal blocked, whatever the run blocks.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  // Whatever the run has written must come before the interpreter's output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  int error = search ? posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ)
                     : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw OsFailure("cannot start command interpreter", comspec, error);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw OsFailure("cannot run command", line, errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

void SeparateFromOtherNames(std::string_view name) {
  try {
    Source source;
    source.name = name;
    source.host_path = ResolveOrFail(name, NameUse::kRead, "cannot open file");
    struct stat& st = source.st;
    if (::lstat(source.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) {
      return;
    }
    source.fd = UniqueFd(OsOpen(source.host_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.fd.valid()) return;
    std::vector<Source*> sources = {&source};
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    ReplaceWithCopy(sources, source.name, source.host_path, &st, buffer.get());
  } catch (const Failure&) {
    // The run is ending on another reason already.
  }
}

bool CommandsRunInProcess() { return std::getenv("COMSPEC") == nullptr; }

CommandResult ExecuteCommand(std::string_view command_line, CommandOptions options) {
  if (command_line.size() > kMaxCommandLength) {
    throw Failure("cannot run command", std::string(command_line),
                  "command line longer than 124 characters");
  }
  StopKeySuspended suspended;
  const char* comspec = std::getenv("COMSPEC");
  if (comspec == nullptr) return RunBuiltinCommand(command_line, options);
  CommandResult result;
  result.status = Spawn(comspec, command_line);
  return result;
}

CommandResult RunBuiltinCommand(std::string_view command_line, CommandOptions options) {
  CommandResult result;
  try {
    return RunLine(TrimBlanks(command_line), options);
  } catch (const Failure& failure) {
    result.console_text = failure.what();
  } catch (const std::exception& error) {
    result.console_text = error.what();
  } catch (...) {
    result.console_text = "command failed";
  }
  result.status = 1;
  result.failure_reason = result.console_text;
  result.console_text.append(kLineEnd);
  return result;
}

}  // namespace dlcount
