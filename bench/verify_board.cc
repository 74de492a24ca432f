// verify_board: runs one generated board twice, with the indexed matcher and
// with the plain algorithm (every record read, compared and shown, every old
// count through the scratch number file), each on a copy of its own, and
// compares every file's bytes, the final screen cell for cell and how the
// runs ended.
//   verify_board SIZE SEED DIRECTORY
// Prints the two times and "same" or the first difference; exits 1 on one.
// The plain run of board L takes about a quarter of an hour.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/driver.h"
#include "display/status_screen.h"
#include "platform/base/clock.h"
#include "platform/base/failure.h"
#include "testing/board_files.h"
#include "testing/board_gen.h"
#include "testing/plain_entry_match.h"

namespace {

namespace fs = std::filesystem;
using Files = dlcount::bench::BoardFiles;

struct Outcome {
  std::string ending;
  Files files;
  dlcount::CellFrame frame;
  int foreground = 0, background = 0;
  double seconds = 0;
};

Outcome Run(const dlcount::bench::BoardSize& size, uint64_t seed, const fs::path& dir, bool plain) {
  fs::remove_all(dir);
  dlcount::bench::GenerateBoard(size, seed, [&](const std::string& name, const std::string& bytes) {
    fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  });
  fs::path saved = fs::current_path();
  fs::current_path(dir);
  dlcount::StatusScreen screen;
  Outcome outcome;
  auto start = std::chrono::steady_clock::now();
  try {
    dlcount::NoCommandWatch commands;
    dlcount::RunReport report;
    const std::string config(dlcount::bench::kConfigurationName);
    dlcount::RunDriver({config, config}, screen, commands,
                       plain ? dlcount::PlainMatching() : dlcount::IndexedMatching(), report);
    outcome.ending = "completed";
  } catch (const dlcount::Failure& failure) {
    outcome.ending = failure.what();
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::current_path(saved);
  outcome.files = dlcount::bench::ReadBoardFiles(dir);
  outcome.frame = screen.screen().frame();
  outcome.foreground = screen.screen().foreground();
  outcome.background = screen.screen().background();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: verify_board S|M|L|Q|L2E|L2D SEED DIRECTORY\n");
    return 2;
  }
  const dlcount::bench::BoardSize* size = dlcount::bench::FindBoardSize(argv[1]);
  if (size == nullptr) {
    std::fprintf(stderr, "verify_board: unknown size %s\n", argv[1]);
    return 2;
  }
  uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  fs::path dir = argv[3];
  ::unsetenv("DLCOUNT_COMSPEC");
  dlcount::FixClock(dlcount::ClockDate{1995, 3, 14}, dlcount::ClockTime{23, 59, 58, 70});
  Outcome fast = Run(*size, seed, dir / "fast", false);
  Outcome plain = Run(*size, seed, dir / "plain", true);
  std::printf("board %s: indexed %.2f s, plain %.2f s\n", argv[1], fast.seconds, plain.seconds);
  std::string difference;
  if (fast.ending != plain.ending) {
    difference = "the runs ended differently: \"" + fast.ending + "\" and \"" + plain.ending + "\"";
  } else if (fast.files.size() != plain.files.size()) {
    difference = "the runs left different files";
  } else {
    for (const auto& [name, bytes] : plain.files) {
      auto it = fast.files.find(name);
      if (it == fast.files.end() || it->second != bytes) {
        difference = "file " + name + " differs";
        break;
      }
    }
  }
  if (difference.empty() && !(fast.frame == plain.frame && fast.foreground == plain.foreground &&
                              fast.background == plain.background)) {
    difference = "the final screens differ";
  }
  if (!difference.empty()) {
    std::printf("board %s: DIFFERENT: %s\n", argv[1], difference.c_str());
    return 1;
  }
  std::printf("board %s: same files (%zu), same final screen, same ending (%s)\n", argv[1],
              plain.files.size(), plain.ending.c_str());
  fs::remove_all(dir);
  return 0;
}
