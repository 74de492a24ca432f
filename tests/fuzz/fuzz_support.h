// Helpers for the fuzz targets: a scratch directory that is the current
// directory of the whole fuzzing process, files in it, and a check that
// ends the process so that libFuzzer keeps the input.
#ifndef DLCOUNT_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define DLCOUNT_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "textio/text_kind.h"

namespace dlcount::fuzz {

// Stops the process when `condition` is false: libFuzzer saves the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// Makes a fresh directory the current directory, removed when the process
// ends normally. It is made in DLCOUNT_FUZZ_DIR when set, else in memory
// where the machine has /dev/shm.
inline void EnterScratchDirectory() {
  static std::unique_ptr<ScratchDirectory> dir;
  if (dir != nullptr) return;
  const char* chosen = std::getenv("DLCOUNT_FUZZ_DIR");
  std::filesystem::path base = chosen != nullptr ? std::filesystem::path(chosen)
                               : std::filesystem::exists("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  dir = std::make_unique<ScratchDirectory>("dlcount-fuzz-", base);
  std::filesystem::current_path(dir->path());
  // The built-in interpreter runs the commands, in this process.
  ::unsetenv("DLCOUNT_COMSPEC");
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.good()) std::abort();
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void RemoveFile(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

// `bytes` cut into blocks of 1 to `longest` bytes, the lengths drawn from
// `cuts`: how a file arrives through reads of odd sizes.
inline std::vector<std::string> CutIntoBlocks(const std::string& bytes, uint32_t cuts,
                                              uint32_t longest) {
  std::vector<std::string> blocks;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 1 + (cuts % longest);
    cuts = cuts * 1103515245u + 12345u;
    blocks.push_back(bytes.substr(at, length));
    at += length;
  }
  return blocks;
}

// `bytes` made of the kind `unix_text` chooses: the text's first CR or LF
// (before its first Ctrl-Z) becomes an LF or a CR. A text with neither is
// left as it is, of CR LF lines.
inline std::string OfKind(std::string bytes, bool unix_text) {
  size_t end = bytes.find('\x1a');
  size_t first = bytes.find_first_of("\r\n");
  if (first < end) bytes[first] = unix_text ? '\n' : '\r';
  return bytes;
}

// The kind the first CR or LF of `bytes` gives them.
inline TextKind KindOf(const std::string& bytes) {
  size_t first = bytes.find_first_of("\r\n");
  bool unix_text = first < bytes.find('\x1a') && bytes[first] == '\n';
  return unix_text ? TextKind::kUnix : TextKind::kCrLf;
}

}  // namespace dlcount::fuzz

#endif  // DLCOUNT_TESTS_FUZZ_FUZZ_SUPPORT_H_
