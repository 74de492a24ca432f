// Micro-benchmark of the file-name layer: the name of a working copy about
// to be created, resolved in a directory of 2,000 listings.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/file_names.h"
#include "testing/scratch_dir.h"

namespace {

using namespace dlcount;
namespace fs = std::filesystem;

void BM_ResolveMissingName(benchmark::State& state) {
  ScratchDirectory scratch("dlcount-bench-");
  const fs::path& dir = scratch.path();
  for (int i = 1; i <= 2000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "DIR%04d", i);
    std::ofstream(dir / name) << "x";
  }
  std::string missing = (dir / "DIR0001.d$$").string();
  std::string host, reason;
  for (auto _ : state)
    benchmark::DoNotOptimize(ResolveName(missing, NameUse::kWrite, &host, &reason));
}
BENCHMARK(BM_ResolveMissingName);

}  // namespace
