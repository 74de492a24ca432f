// Helpers for end-to-end tests: a board in a fresh temporary directory and
// runs of the real binaries in it.
#ifndef DLCOUNT_TESTS_BOARD_H_
#define DLCOUNT_TESTS_BOARD_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace dlcount::testing {

// A board's files by path, with their bytes.
using BoardFiles = std::map<std::string, std::string>;

// The night every run of a test takes place in, so that the bulletin's and
// the archive's dates are the same on every machine.
inline const std::map<std::string, std::string> kClock = {
    {"DLCOUNT_TEST_CLOCK", "2026-12-22 03:00:00.00"}};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long max_rss_kb = 0;  // the program's peak resident memory
};

// A temporary directory removed at the end of the test.
class Board {
 public:
  const std::filesystem::path& dir() const { return scratch_.path(); }
  std::filesystem::path Path(const std::string& relative) const { return dir() / relative; }

  void Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Names of the files below the directory, relative, sorted.
  std::vector<std::string> Files() const;
  // Copies the shipped example board (examples/`name`) into the directory.
  void CopyExample(const std::string& name = "board") const;
  // " (in DIR)": what a failure line puts behind a relative path for a run
  // in the directory, as the program under test names it.
  std::string In() const;
  // `text` with each "{in}" in it replaced by In().
  std::string InDir(std::string text) const;

  // Runs `program` with `args` in the directory; `env` adds or (with an
  // empty value) removes variables. Standard input is /dev/null.
  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) const;
  // Runs dlcount with the one argument.
  RunResult Dlcount(const std::string& config,
                    const std::map<std::string, std::string>& env = {}) const;

 private:
  ScratchDirectory scratch_{"dlcount-e2e-"};
};

// The programs under test are the Linux build's, or, when DLCOUNT_E2E_WINE
// names a Windows build directory, its dlcount.exe and dlcmd.exe run by wine
// (Board::Run takes DLCOUNT_BIN and DLCMD_BIN, and an environment value
// naming DLCMD_BIN, for those).
bool UnderWine();
// A shell's command that starts dlcount.
std::string DlcountCommand();
// How many of a test's random cases to run: each run costs several times as
// much under wine, which takes fewer of them.
int Rounds(int here, int under_wine);

// `out` with the run's seconds, in a summary line ("0.4 seconds") or its
// JSON ("seconds":0.4), each put as `shown`: they are the one figure that
// varies.
std::string SecondsAs(std::string out, const std::string& shown);

// The bytes of the source tree's file at `relative`.
std::string ReadSource(const std::string& relative);

// Lines joined with CR LF, each ended by one.
std::string CrLf(const std::vector<std::string>& lines);

// A download log record of eight fields for a download of `name`.
std::string Download(const std::string& name);

// An entry line: `name` in the first 13 columns, then `rest`.
std::string Entry(const std::string& name, const std::string& rest = "  1024  03-14-95  A file");

// `text` behind 31 blanks, as description lines stand.
std::string Indented(const std::string& text);

// The download line as the program writes it for `count`.
std::string DownloadLine(const std::string& count_digits);

// One entry below a directory: its kind, mode and owner, a regular file's
// bytes and a symbolic link's target.
struct EntryState {
  unsigned mode = 0;  // st_mode, kind included
  unsigned uid = 0;
  unsigned gid = 0;
  std::string bytes;
  bool operator==(const EntryState&) const = default;
};
using TreeState = std::map<std::string, EntryState>;

// Everything below `dir`, by relative name, without following links and
// without opening anything but regular files.
TreeState Snapshot(const std::filesystem::path& dir);

// Adds a failure for every entry made, changed or gone between the two.
void ExpectSameTree(const TreeState& before, const TreeState& after, const std::string& label);

}  // namespace dlcount::testing

#endif  // DLCOUNT_TESTS_BOARD_H_
