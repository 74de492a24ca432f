/*
 * Runs a program inside a board's scratch directory and hands back its exit status, output and
 * peak memory, with helpers around that to lay out input files, build expected text and compare
 * directory trees. Board::Run does the central work, and Dlcount is a thin call of it. Whether
 * wine is used is read from the environment at each call, and Run, In and DlcountCommand all
 * follow that one switch, so expected text and started program agree.
 */
#include "tests/board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace dlcount::testing {

namespace fs = std::filesystem;

void Board::Write(const std::string& relative, const std::string& bytes) const {
  fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before a program is started on it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Board::Read(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  // A marker instead of "", so that a missing file and an empty one compare differently.
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Board::Exists(const std::string& relative) const { return fs::exists(Path(relative)); }

std::vector<std::string> Board::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir())) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir()).string());
  }
  // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void Board::CopyExample(const std::string& name) const {
  fs::copy(fs::path(DLCOUNT_SOURCE_DIR) / "examples" / name, dir(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

namespace {
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

bool UnderWine() {
  const char* dir = std::getenv("DLCOUNT_E2E_WINE");
  // Set but empty counts as not set.
  return dir != nullptr && *dir != '\0';
}

namespace {
std::string WindowsProgram(const char* name) {
  // Needs UnderWine() to hold: the variable's value goes into the path without a null check.
  return (fs::path(std::getenv("DLCOUNT_E2E_WINE")) / name).string();
}

// The Windows program that `program` of the Linux build is, or "".
std::string UnderWineAs(const std::string& program) {
  if (!UnderWine()) return "";
  if (program == DLCOUNT_BIN) return WindowsProgram("dlcount.exe");
  if (program == DLCMD_BIN) return WindowsProgram("dlcmd.exe");
  return "";
}

// `path` as a Windows program names it: wine's drive Z: is the root.
std::string WindowsPath(std::string path) {
  // Expects an absolute path: /tmp/b/DIR1 becomes Z:\tmp\b\DIR1.
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}
}  // namespace

std::string DlcountCommand() {
  if (UnderWine()) return "wine '" + WindowsProgram("dlcount.exe") + "'";
  return "'" DLCOUNT_BIN "'";
}

int Rounds(int here, int under_wine) { return UnderWine() ? under_wine : here; }

RunResult Board::Run(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) const {
  // Keyed by name, so an entry of `env` replaces the inherited value instead of standing beside
  // it.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Split at the first '=', since a value may hold more of them.
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Dropped before `env` is applied: only a value the test itself passes reaches the program.
  vars.erase("DLCOUNT_COMSPEC");
  // A value equal to one of the Linux programs is turned into its Windows counterpart with a Z:
  // name, because the Windows program is what reads it. Other values pass unchanged.
  for (const auto& [name, value] : env) {
    if (value.empty())
      vars.erase(name);
    else if (const std::string windows = UnderWineAs(value); !windows.empty())
      vars[name] = WindowsPath(windows);
    else
      vars[name] = value;
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
  // The pointers lead into env_text's strings, so that vector must be complete here and stay
  // untouched until the spawn. The same holds for argv and argv_text.
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program};
  const std::string windows = UnderWineAs(program);
  if (!windows.empty()) argv_text = {"wine", windows};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  // Beside the board, not in it, so that Files() and Snapshot() don't pick up the captured output:
  // /tmp/b1 captures in /tmp/b1.capture. The name is the same for each run of a board, so its runs
  // must not overlap.
  fs::path capture = dir().parent_path() / (dir().filename().string() + ".capture");
  fs::create_directories(capture);
  std::string out_path = (capture / "out").string(), err_path = (capture / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Changes directory in the child alone; the test process, which may have other threads, keeps
  // its own.
  posix_spawn_file_actions_addchdir_np(&actions, dir().c_str());
  pid_t pid = 0;
  // Only wine is looked up in PATH; a Linux program is started by the path given.
  int rc = windows.empty()
               ? posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
               : posix_spawnp(&pid, "wine", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int wstatus = 0;
  struct rusage usage = {};
  // wait4 gives the usage of this one child, where getrusage would merge all children waited for.
  // Only after it returns are the capture files read.
  wait4(pid, &wstatus, 0, &usage);
  result.max_rss_kb = usage.ru_maxrss;
  // As a shell reports it: a program killed by signal 9 gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = Slurp(out_path);
  result.err = Slurp(err_path);
  std::error_code ignored;
  fs::remove_all(capture, ignored);
  return result;
}

std::string Board::In() const {
  // Links are resolved, as in the name a process gets when it asks for its working directory.
  const std::string dir = fs::canonical(this->dir()).string();
  return " (in " + (UnderWine() ? WindowsPath(dir) : dir) + ")";
}

std::string Board::InDir(std::string text) const {
  const std::string in = In();
  // The search starts over from the front after each replacement, so In() itself must not contain
  // the mark.
  for (size_t at; (at = text.find("{in}")) != std::string::npos;) text.replace(at, 4, in);
  return text;
}

RunResult Board::Dlcount(const std::string& config,
                         const std::map<std::string, std::string>& env) const {
  return Run(DLCOUNT_BIN, {config}, env);
}

std::string SecondsAs(std::string out, const std::string& shown) {
  const auto figure = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  // With `shown` as "N", "0.4 seconds" is found at 3, the figure starts at 0, and the text becomes
  // "N seconds". `at` is then 1, the blank again, and the loop's += 1 steps past it; otherwise the
  // same match would be found forever.
  for (size_t at = 0; (at = out.find(" seconds", at)) != std::string::npos; at += 1) {
    size_t start = at;
    while (start > 0 && figure(out[start - 1])) --start;
    out.replace(start, at - start, shown);
    at = start + shown.size();
  }
  const std::string key = "\"seconds\":";
  // The JSON key has a quote, not a blank, before the word, so the loop above passes it by. Here
  // the figure follows the key: in "seconds":0.4 it spans 10 to 13.
  for (size_t at = 0; (at = out.find(key, at)) != std::string::npos;) {
    at += key.size();
    size_t end = at;
    while (end < out.size() && figure(out[end])) ++end;
    out.replace(at, end - at, shown);
  }
  return out;
}

std::string ReadSource(const std::string& relative) {
  return Slurp(fs::path(DLCOUNT_SOURCE_DIR) / relative);
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string Download(const std::string& name) { return "(D),1,2,USER," + name + ",6,7,OK"; }

std::string Entry(const std::string& name, const std::string& rest) {
  std::string line = name;
  // Pads or cuts to 13 columns: A.ZIP gets eight blanks, and a longer name loses its end.
  line.resize(13, ' ');
  return line + rest;
}

std::string Indented(const std::string& text) { return std::string(31, ' ') + text; }

// The count goes in as given, with no padding. It follows the first "@X0F " of the line, which is
// where the tests look for it when they parse a listing.
std::string DownloadLine(const std::string& count_digits) {
  return std::string(31, ' ') + "| @X0ADownloaded @X0F " + count_digits + "   @X0ATime(s)@X0F";
}

TreeState Snapshot(const fs::path& dir) {
  TreeState state;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    // lstat describes a link itself, even a dangling one. An entry that vanished since it was
    // listed is left out.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    // Lexically: a link's own name, not the one it leads to.
    EntryState& item = state[entry.path().lexically_relative(dir).string()];
    item.mode = st.st_mode;
    item.uid = st.st_uid;
    item.gid = st.st_gid;
    // Other kinds keep empty bytes; opening a FIFO, for one, could block. Times aren't recorded,
    // so a file rewritten with the same bytes, mode and owner counts as unchanged.
    if (S_ISREG(st.st_mode)) item.bytes = Slurp(entry.path());
    if (S_ISLNK(st.st_mode)) item.bytes = fs::read_symlink(entry.path()).string();
  }
  return state;
}

// Two passes, as each map may hold names the other lacks; a renamed file is reported twice, as new
// and as gone. ADD_FAILURE doesn't stop the test, so one call lists every difference.
void ExpectSameTree(const TreeState& before, const TreeState& after, const std::string& label) {
  for (const auto& [name, item] : after) {
    auto it = before.find(name);
    if (it == before.end()) {
      ADD_FAILURE() << label << ": new file " << name;
    } else if (!(it->second == item)) {
      ADD_FAILURE() << label << ": " << name << " changed";
    }
  }
  for (const auto& [name, item] : before) {
    if (after.count(name) == 0) ADD_FAILURE() << label << ": " << name << " is gone";
  }
}

}  // namespace dlcount::testing
