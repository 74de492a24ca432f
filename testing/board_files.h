// A board as a map of its files, read from and written to a directory: how
// the equivalence checks compare what two runs left behind.
#ifndef DLCOUNT_TESTING_BOARD_FILES_H_
#define DLCOUNT_TESTING_BOARD_FILES_H_

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace dlcount::bench {

using BoardFiles = std::map<std::string, std::string>;  // relative path -> bytes

inline BoardFiles ReadBoardFiles(const std::filesystem::path& dir) {
  BoardFiles files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(entry.path(), dir).string()] = bytes.str();
  }
  return files;
}

inline void WriteBoardFiles(const std::filesystem::path& dir, const BoardFiles& files) {
  for (const auto& [name, bytes] : files) {
    std::filesystem::path path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace dlcount::bench

#endif  // DLCOUNT_TESTING_BOARD_FILES_H_
