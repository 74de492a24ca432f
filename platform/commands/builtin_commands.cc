#include "platform/commands/builtin_commands.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/failure.h"
#include "platform/base/os_calls.h"
#include "platform/base/stop.h"
#include "platform/console/signals.h"
#include "platform/files/file_names.h"
#include "platform/files/file_replace.h"
#include "platform/files/files.h"

namespace dlcount {

namespace {

// The interpreter's messages end in CR LF, as everything on the board's
// console and in its files does.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kCopiedMessage = "        1 file(s) copied";

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpaceOrTab(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSpaceOrTab(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool SameFile(const OsFileInfo& a, const OsFileInfo& b) {
  return a.device == b.device && a.file_id == b.file_id;
}

// ---------------------------------------------------------------- COPY

// "A + B" is "A+B".
std::string JoinPlusSigns(std::string_view arguments) {
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    char c = arguments[i];
    if (IsSpaceOrTab(c)) {
      size_t next = i;
      while (next < arguments.size() && IsSpaceOrTab(arguments[next])) ++next;
      bool before_plus = next < arguments.size() && arguments[next] == '+';
      bool after_plus = !joined.empty() && joined.back() == '+';
      if (before_plus || after_plus) {
        i = next - 1;
        continue;
      }
    }
    joined.push_back(c);
  }
  return joined;
}

// The sources of "A+B+C", resolved; an empty name is refused.
std::vector<CopySource> SourcesOf(std::string_view list) {
  std::vector<CopySource> sources;
  for (size_t start = 0;;) {
    size_t plus = list.find('+', start);
    std::string_view part =
        list.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (part.empty()) throw Failure("cannot copy", std::string(list), "a source name is empty");
    CopySource source;
    source.name = part;
    sources.push_back(std::move(source));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (CopySource& source : sources) {
    source.host_path = ResolveOrFail(source.name, NameUse::kRead, "cannot open file");
  }
  return sources;
}

// Opens the sources that exist and returns them. A missing source is left
// out as long as another one exists, so that the first COPY ARCHIVE+LOG
// ARCHIVE creates the archive.
std::vector<CopySource*> OpenSources(std::vector<CopySource>& sources) {
  std::vector<CopySource*> present;
  for (CopySource& source : sources) {
    int fd = OsOpen(source.host_path.c_str(), kOsRead);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      throw OsFailure("cannot open file", source.name, errno);
    }
    source.fd = UniqueFd(fd);
    if (OsFstat(fd, &source.st) != 0) throw OsFailure("cannot open file", source.name, errno);
    present.push_back(&source);
  }
  if (present.empty()) throw OsFailure("cannot open file", sources[0].name, ENOENT);
  return present;
}

// Whether the destination exists, with its *st; a destination that is a
// link is replaced where it points (*dest_host becomes that), and a
// directory is refused.
bool StatDestination(std::string* dest_host, const std::string& dest_name, OsFileInfo* st) {
  bool exists = OsLstat(dest_host->c_str(), st) == 0;
  if (exists && st->kind == OsFileKind::kLink) {
    std::string real;
    if (OsRealPath(dest_host->c_str(), &real)) *dest_host = std::move(real);
    exists = OsStat(dest_host->c_str(), st) == 0;
  }
  if (exists && st->kind == OsFileKind::kDirectory)
    throw OsFailure("cannot create file", dest_name, EISDIR);
  return exists;
}

void RefuseCopyOntoItself(const CopySource& source, const OsFileInfo& dest_st) {
  if (SameFile(source.st, dest_st)) {
    throw Failure("cannot copy file", source.name, "the file cannot be copied onto itself");
  }
}

// Copies every source to its end; returns the bytes copied.
size_t CopyAll(const std::vector<CopySource*>& sources, int fd, const std::string& dest_name) {
  size_t copied = 0;
  for (CopySource* source : sources) copied += CopyToEnd(*source, fd, dest_name);
  return copied;
}

void Sync(int fd, const std::string& dest_name) {
  if (OsFsync(fd) != 0) throw OsFailure("cannot write file", dest_name, errno);
}

// The append in progress, for a signal handler that takes it back: the
// destination's descriptor and old length, or -1.
volatile sig_atomic_t append_fd = -1;
volatile int64_t append_old_length = 0;
std::string append_hold_file;

class AppendInProgress {
 public:
  AppendInProgress(int fd, int64_t old_length) {
    append_old_length = old_length;
    append_fd = fd;
  }
  ~AppendInProgress() { append_fd = -1; }
};

void TakeBackAppendAndDie(int signal_number) {
  if (append_fd >= 0) (void)OsResize(append_fd, append_old_length);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Test hook (DLCOUNT_TEST_HOLD_APPEND): held in the middle of an append.
void HoldAppend() {
  if (!append_hold_file.empty()) HoldForTest(append_hold_file);
}

// COPY A+B A: B is appended to A in place. On any failure A is cut back to
// its old length, so it holds its old content or all of B, never a part.
void AppendInPlace(const std::vector<CopySource*>& sources, const std::string& dest_name,
                   const std::string& dest_host) {
  int fd = OsOpen(dest_host.c_str(), kOsWrite | kOsAppend);
  if (fd < 0) throw OsFailure("cannot open file", dest_name, errno);
  UniqueFd out(fd);
  OsFileInfo st;
  if (OsFstat(fd, &st) != 0) throw OsFailure("cannot open file", dest_name, errno);
  const int64_t old_length = st.size;
  // The board may append to a source (its download log) while the copy runs;
  // what came during the copy and its sync is taken too, a few rounds at
  // most, so that the log delete command that follows loses as little as
  // can be.
  constexpr int kTailRounds = 4;
  try {
    AppendInProgress in_progress(fd, old_length);
    CopyAll(sources, fd, dest_name);
    HoldAppend();
    Sync(fd, dest_name);
    for (int round = 0; round < kTailRounds; ++round) {
      if (CopyAll(sources, fd, dest_name) == 0) break;
      Sync(fd, dest_name);
    }
  } catch (const Failure&) {
    (void)OsResize(fd, old_length);
    (void)OsFsyncUninjected(fd);
    throw;
  }
  if (OsClose(out.Release()) != 0) {
    int error = errno;
    (void)OsTruncate(dest_host.c_str(), old_length);
    throw OsFailure("cannot write file", dest_name, error);
  }
}

void Copy(std::string_view arguments, std::string* messages, CommandOptions options) {
  std::string joined = JoinPlusSigns(arguments);
  std::vector<std::string_view> words = SplitWords(joined);
  if (words.size() < 2) throw Failure("cannot copy", "", "a source and a destination are required");
  if (words.size() > 2) throw Failure("cannot copy", std::string(words[2]), "too many parameters");
  std::vector<CopySource> sources = SourcesOf(words[0]);
  std::string dest_name(words[1]);
  std::string dest_host = ResolveOrFail(dest_name, NameUse::kWrite, "cannot create file");
  std::vector<CopySource*> present = OpenSources(sources);
  OsFileInfo dest_st;
  bool dest_exists = StatDestination(&dest_host, dest_name, &dest_st);

  if (sources.size() > 1 && sources[0].fd.valid() && dest_exists &&
      SameFile(sources[0].st, dest_st)) {
    std::vector<CopySource*> rest(present.begin() + 1, present.end());
    for (CopySource* source : rest) RefuseCopyOntoItself(*source, dest_st);
    sources[0].fd = UniqueFd();
    AppendInPlace(rest, dest_name, dest_host);
  } else {
    if (present.size() == 1 && dest_exists) RefuseCopyOntoItself(*present[0], dest_st);
    const OsFileInfo* old_dest = dest_exists ? &dest_st : nullptr;
    bool shared = options.scratch_source && sources.size() == 1 &&
                  present[0]->st.kind == OsFileKind::kRegular &&
                  ReplaceByLink(*present[0], dest_name, dest_host, old_dest);
    if (!shared) ReplaceByCopy(present, dest_name, dest_host, old_dest);
  }
  // The sources were only read: closing them cannot lose a byte, so it must
  // not turn a finished copy into a failure.
  for (CopySource& source : sources) source.fd = UniqueFd();
  messages->append(kCopiedMessage);
  messages->append(kLineEnd);
}

// ---------------------------------------------------------------- DEL

void Delete(std::string_view arguments) {
  std::vector<std::string_view> words = SplitWords(arguments);
  if (words.empty()) throw Failure("cannot delete", "", "a file name is required");
  if (words.size() > 1)
    throw Failure("cannot delete", std::string(words[1]), "too many parameters");
  DeleteFiles(words[0], "file");
}

// ---------------------------------------------------------------- the line

// Runs one command without its redirection; failures become the message.
int RunCommand(std::string_view command, std::string* messages, CommandOptions options) {
  try {
    command = TrimBoth(command, IsSpaceOrTab);
    if (command.empty()) return 0;
    size_t end = 0;
    while (end < command.size() && !IsSpaceOrTab(command[end])) ++end;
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
  std::string_view last = SplitWrittenName(target).last;
  if (!last.empty() && last.back() == ':') last.remove_suffix(1);
  if (EqualIgnoringCase(last, "NUL")) return Target::kNull;
  if (EqualIgnoringCase(last, "CON")) return Target::kConsole;
  return Target::kFile;
}

// The last line of a failed command's messages.
std::string LastLine(std::string_view messages) {
  while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r')) {
    messages.remove_suffix(1);
  }
  return std::string(messages.substr(messages.find_last_of("\r\n") + 1));
}

CommandResult RunLine(std::string_view line, CommandOptions options) {
  CommandResult result;
  std::string_view command = line;
  Target target = Target::kConsole;
  std::optional<OutputFile> redirect;
  size_t arrow = line.find('>');
  if (arrow != std::string_view::npos) {
    command = line.substr(0, arrow);
    std::string_view target_name = TrimBoth(line.substr(arrow + 1), IsSpaceOrTab);
    if (target_name.empty()) throw Failure("cannot redirect output", "", "no file named");
    std::vector<std::string_view> words = SplitWords(target_name);
    if (words.size() > 1)
      throw Failure("cannot redirect output", std::string(words[1]), "too many parameters");
    target = ClassifyTarget(target_name);
    if (target == Target::kFile) redirect.emplace(OutputFile::Create(target_name, "file"));
  }
  std::string messages;
  result.status = RunCommand(command, &messages, options);
  if (result.status != 0) result.failure_reason = LastLine(messages);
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

}  // namespace

void TakeBackAppendsOnStopSignals() {
  if (const char* hold = std::getenv("DLCOUNT_TEST_HOLD_APPEND")) append_hold_file = hold;
  HandleStopSignals(TakeBackAppendAndDie);
}

CommandResult RunBuiltinCommand(std::string_view command_line, CommandOptions options) {
  CommandResult result;
  try {
    return RunLine(TrimBoth(command_line, IsSpaceOrTab), options);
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
