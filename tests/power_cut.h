// The file calls of a traced run (DLCOUNT_TEST_TRACE, see os_calls.h) and a
// model of the files they make, from which the state a power cut leaves
// after any of them is built, under one of two models of what a file system
// keeps.
#ifndef DLCOUNT_TESTS_POWER_CUT_H_
#define DLCOUNT_TESTS_POWER_CUT_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dlcount::testing {

// One record of a trace.
struct TracedCall {
  long pid = 0;
  long counted = 0;  // the call's number among the counted ones; 0: uncounted
  std::string call;  // "open", "write", ...
  std::vector<std::string> fields;

  int64_t Number(size_t field) const;
  // The call and its fields on one line, long texts cut short, and its
  // number among the counted calls.
  std::string Describe() const;
};

// `bytes` with control and non-ASCII bytes written as \r, \n, \t, \xNN.
std::string Printable(std::string_view bytes);

// The records of the trace file `path`; fails the test on a malformed one.
std::vector<TracedCall> ReadTrace(const std::filesystem::path& path);

// The kind by which the fault hook counts the call ("open", "read",
// "write", "flush", "close", "rename", "delete"), or "" for a call it does
// not count.
std::string KindOf(const TracedCall& call);

// What survives a power cut:
//   kOrdered: every call made before it, in order (a file system that keeps
//     its operations in order and loses only what came after);
//   kSyncedOnly: what POSIX promises, no more: a file's bytes as its last
//     fsync left them, a directory's entries as its last fsync left them
//     (a rename, link, unlink or new file in it since is undone), all of a
//     file system as its last syncfs left it;
//   kBytesSyncedOnly: every directory change up to the cut kept, a file's
//     bytes only as a sync left them (a journal that keeps the names but not
//     the data: a file renamed in before its bytes were synced is empty).
enum class CutModel { kOrdered, kSyncedOnly, kBytesSyncedOnly };
const char* NameOf(CutModel model);

// A file of the board after a cut; names with the same `file` are links to
// one file.
struct CutFile {
  std::string bytes;
  unsigned mode = 0;
  int file = 0;
};
using CutBoard = std::map<std::string, CutFile>;  // by path below the board

// The board's files, as the calls of a trace change them. Paths outside the
// board, and descriptors the model did not see opened (standard streams,
// the trace itself), are outside the model and left out.
class FileModel {
 public:
  // Every file and directory below `dir`, as they are now; `dir` is the
  // programs' current directory, which their relative paths start from.
  explicit FileModel(const std::filesystem::path& dir);

  void Apply(const TracedCall& call);
  CutBoard AfterCut(CutModel model) const;

 private:
  struct File {
    std::string bytes, synced;
    unsigned mode = 0;
  };
  using Entries = std::map<std::string, int>;  // name -> file
  struct Directory {
    Entries entries, synced;
  };
  struct Open {
    int file = -1;         // or
    std::string dir = "";  // a directory, when file < 0
  };

  // The directory and name below the board of a traced path; false outside.
  bool Place(const std::string& path, std::string* dir, std::string* name) const;
  int* Entry(const std::string& path);
  File* FileOf(const TracedCall& call);

  std::filesystem::path root_;
  std::vector<File> files_;
  std::map<std::string, Directory> dirs_;  // "" is the board's own
  std::map<std::pair<long, int64_t>, Open> open_;
};

// Makes `dir` hold exactly `board` (names of one file as hard links).
void Materialize(const CutBoard& board, const std::filesystem::path& dir);

}  // namespace dlcount::testing

#endif  // DLCOUNT_TESTS_POWER_CUT_H_
