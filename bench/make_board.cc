// make_board: writes a synthetic board (testing/board_gen.h) into a directory.
//   make_board SIZE SEED DIRECTORY
// SIZE is S, M, L, Q, L2E, L2D or XL. The directory is created when missing; files
// of the same names in it are replaced.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/board_gen.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using dlcount::bench::BoardSize;
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_board S|M|L|Q|L2E|L2D|XL SEED DIRECTORY\n");
    return 2;
  }
  const BoardSize* size = dlcount::bench::FindBoardSize(argv[1]);
  if (size == nullptr) {
    std::fprintf(stderr, "make_board: unknown size %s\n", argv[1]);
    return 2;
  }
  uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  fs::path dir = argv[3];
  bool ok = true;
  dlcount::bench::GenerateBoard(
      *size, seed, [&](const std::string& relative, const std::string& bytes) {
        fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
          std::fprintf(stderr, "make_board: cannot write %s\n", path.c_str());
          ok = false;
        }
      });
  return ok ? 0 : 1;
}
