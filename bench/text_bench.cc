// Micro-benchmarks of text reading and number forms: INPUT fields of a
// download log, whole lines of a listing, a download line's count read back
// and written anew.
#include <benchmark/benchmark.h>

#include <string>

#include "listing/download_line.h"
#include "testing/board_gen.h"
#include "textio/number_forms.h"
#include "textio/text_source.h"

namespace {

using namespace dlcount;

const bench::BoardSize& Medium() { return *bench::FindBoardSize("M"); }

// Eight INPUT fields per record, as the log scan reads them.
void BM_LogFields(benchmark::State& state) {
  const std::string log = bench::internal::DownloadLog(1, Medium());
  int64_t records = 0;
  for (auto _ : state) {
    TextSource source = TextSource::FromBytes(log);
    while (!source.AtEnd()) {
      for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(source.ReadStringField());
      ++records;
    }
  }
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_LogFields);

// Whole lines, as the listing pass reads them.
void BM_ListingLines(benchmark::State& state) {
  const std::string listing = bench::internal::Listing(1, Medium(), 0);
  int64_t lines = 0;
  for (auto _ : state) {
    TextSource source = TextSource::FromBytes(listing);
    while (!source.AtEnd()) {
      benchmark::DoNotOptimize(source.ReadLine());
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * listing.size()));
}
BENCHMARK(BM_ListingLines);

// An old download line recognised and its count read back.
void BM_ReadDownloadCount(benchmark::State& state) {
  const std::string line = bench::internal::DownloadLineText(1234);
  for (auto _ : state) {
    float count = 0;
    benchmark::DoNotOptimize(IsDownloadLine(line));
    benchmark::DoNotOptimize(ReadDownloadCount(line, &count));
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ReadDownloadCount);

// The new download line written.
void BM_WriteDownloadLine(benchmark::State& state) {
  PendingDownloadLine pending;
  SetUpPendingDownloadLine(pending, 3);
  pending.old_count = 1234;
  std::string out;
  for (auto _ : state) {
    out.clear();
    TextSink sink(&out);
    WritePendingDownloadLine(pending, sink);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteDownloadLine);

void BM_NumberTextWhole(benchmark::State& state) {
  float value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NumberText(value));
    value += 1;
  }
}
BENCHMARK(BM_NumberTextWhole);

void BM_NumberTextFraction(benchmark::State& state) {
  float value = 0.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NumberText(value));
    value += 1;
  }
}
BENCHMARK(BM_NumberTextFraction);

}  // namespace
