// Micro-benchmarks of the status screen model: the events of the log scan
// and of the record loop, and the entry header that clears the work area.
#include <benchmark/benchmark.h>

#include "display/status_screen.h"

namespace {

using namespace dlcount;

StatusScreen& Ready() {
  static StatusScreen screen;
  screen.ScreenCleared();
  screen.Banner();
  return screen;
}

// What one counted download of the log scan draws.
void BM_LogScanRecord(benchmark::State& state) {
  StatusScreen& screen = Ready();
  float counted = 0;
  for (auto _ : state) {
    screen.DownloadFound();
    screen.ReadingLine("COMTERM.ZIP");
    screen.DownloadsLine(++counted);
    screen.ByteCounters(2832805, 2832805 - 128 * counted);
  }
}
BENCHMARK(BM_LogScanRecord);

// What one record of the plain record loop draws.
void BM_RecordEvents(benchmark::State& state) {
  StatusScreen& screen = Ready();
  screen.EntryHeader(1, 1, "FILES\\DIR0001", "COMTERM.ZIP");
  float n = 0;
  for (auto _ : state) {
    screen.RecordCompared("O.ZIP", n, 40000);
    screen.MatchedCount(n);
    n += 1;
    if (n == 40000) n = 0;
  }
}
BENCHMARK(BM_RecordEvents);

void BM_EntryHeader(benchmark::State& state) {
  StatusScreen& screen = Ready();
  float files = 1;
  for (auto _ : state) screen.EntryHeader(files++, 12, "FILES\\DIR0012", "COMTERM.ZIP");
}
BENCHMARK(BM_EntryHeader);

}  // namespace
