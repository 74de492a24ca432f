// Micro-benchmarks of the entry step: one entry of board L, and of the big
// board XL, matched against its whole tally by the indexed matcher, and the
// plain record loop per record, for comparison; the whole entry step of the
// listing pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "display/status_screen.h"
#include "intake/tally_file.h"
#include "listing/entry_match.h"
#include "listing/listing_pass.h"
#include "testing/board_gen.h"
#include "testing/plain_entry_match.h"
#include "testing/scratch_dir.h"
#include "textio/text_source.h"

namespace {

using namespace dlcount;
namespace fs = std::filesystem;

// The counted downloads and the entry names of a generated board, with its
// tally file written in a temporary directory.
struct Tally {
  explicit Tally(const char* size_name) {
    const bench::BoardSize& size = *bench::FindBoardSize(size_name);
    path = (dir.path() / "NAMES.DAT").string();
    TextSource log = TextSource::FromBytes(bench::internal::DownloadLog(1, size));
    std::ofstream out(path, std::ios::binary);
    while (!log.AtEnd()) {
      std::string fields[8];
      for (std::string& field : fields) field = log.ReadStringField();
      if (fields[0] == "(U)") continue;
      out << TallyField(fields[4]);
      ++records;
    }
    // Every entry of the board, so that the name sets are read from memory as
    // in a run, not from a cache warmed by a few names.
    const uint64_t board_entries = static_cast<uint64_t>(size.listings) * size.entries_per_listing;
    for (uint64_t i = 0; i < board_entries; ++i) {
      entries.push_back(bench::internal::EntryFileName(1, i));
    }
  }
  ScratchDirectory dir{"dlcount-bench-"};
  std::string path;
  int64_t records = 0;  // excluded names counted too: they cost the same
  std::vector<std::string> entries;
};

// One entry of board `size` against its tally; the label gives the index's
// size.
void IndexedEntry(benchmark::State& state, const char* size) {
  static std::map<std::string, Tally> tallies;
  const Tally& tally = tallies.try_emplace(size, size).first->second;
  IndexedEntryMatcher matcher(tally.path, tally.records);
  ScreenEvents screen;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        matcher.MatchEntry(tally.entries[i++ % tally.entries.size()], 40000, screen));
  }
  char label[80];
  std::snprintf(label, sizeof label, "%lld records, index %.1f MB",
                static_cast<long long>(tally.records), matcher.IndexBytes() / 1e6);
  state.SetLabel(label);
}
BENCHMARK_CAPTURE(IndexedEntry, L, "L");
BENCHMARK_CAPTURE(IndexedEntry, XL, "XL");

// The same on the status screen model: the events that survive are drawn.
void BM_IndexedEntryOnScreen(benchmark::State& state) {
  static Tally tally("L");
  IndexedEntryMatcher matcher(tally.path, tally.records);
  StatusScreen screen;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        matcher.MatchEntry(tally.entries[i++ % tally.entries.size()], 40000, screen));
  }
}
BENCHMARK(BM_IndexedEntryOnScreen);

// The plain loop: every record read, compared and drawn. Per record.
void BM_PlainEntryPerRecord(benchmark::State& state) {
  static Tally tally("S");
  PlainEntryMatcher matcher(tally.path, tally.records);
  StatusScreen screen;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        matcher.MatchEntry(tally.entries[i++ % tally.entries.size()], 500, screen));
  }
  state.SetItemsProcessed(state.iterations() * tally.records);
}
BENCHMARK(BM_PlainEntryPerRecord);

// The entry step of the listing pass: the pending line of the entry before
// written, the entry header drawn, the entry matched.
void BM_EntryStep(benchmark::State& state) {
  static Tally tally("L");
  IndexedEntryMatcher matcher(tally.path, tally.records);
  StatusScreen screen;
  ListingCounters counters;
  PendingDownloadLine pending;
  ScratchNumberFile scratch_file;
  PassContext pass{.listing_path = "FILES\\DIR0001",
                   .header_line_count = 0,
                   .downloads_counted = 40000,
                   .counters = counters,
                   .pending = pending,
                   .matcher = matcher,
                   .scratch_file = scratch_file,
                   .screen = screen};
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    if (out.size() > (1 << 20)) out.clear();
    TextSink sink(&out);
    EntryStep(tally.entries[i++ % tally.entries.size()], sink, pass);
  }
}
BENCHMARK(BM_EntryStep);

}  // namespace
