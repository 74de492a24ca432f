// The listing pass, two ways: the indexed entry step against the plain
// record loop (the tally file read for every entry, every old count through
// the scratch number file). For any tally and any listing of either kind (a
// byte of the input chooses) both passes must write the same listing, leave
// the same counters and the same status screen, cell for cell, or fail
// alike.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "display/status_screen.h"
#include "intake/tally_file.h"
#include "listing/entry_match.h"
#include "listing/listing_pass.h"
#include "platform/base/failure.h"
#include "testing/plain_entry_match.h"
#include "tests/fuzz/fuzz_support.h"

namespace dlcount::fuzz {
namespace {

struct PassResult {
  std::string listing;
  std::string failure;
  ListingCounters counters;
  StatusScreen screen;
};

void Pass(const std::string& listing, float header_lines, float downloads, bool plain,
          PassResult* result) {
  WriteFile("DIR1", listing);
  RemoveFile("DIR1.d$$");
  const int64_t records = static_cast<int64_t>(downloads);
  const MatchingAlgorithm algorithm = plain ? PlainMatching() : IndexedMatching();
  std::unique_ptr<EntryMatcher> matcher =
      algorithm.make_matcher(std::string(kTallyFileName), records);
  PendingDownloadLine pending;
  ScratchNumberFile scratch_file;
  scratch_file.always = algorithm.every_count_through_scratch_file;
  result->screen.Banner();
  PassContext pass{.listing_path = "",
                   .header_line_count = header_lines,
                   .downloads_counted = downloads,
                   .counters = result->counters,
                   .pending = pending,
                   .matcher = *matcher,
                   .scratch_file = scratch_file,
                   .screen = result->screen};
  bool differs = false;
  try {
    differs = RewriteListing("DIR1", pass).differs;
  } catch (const Failure& failure) {
    result->failure = failure.what();
  }
  result->listing = ReadFile(differs ? "DIR1.d$$" : "DIR1");
  FUZZ_CHECK(!std::filesystem::exists("number.tmp"));
}

}  // namespace
}  // namespace dlcount::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dlcount;
  using namespace dlcount::fuzz;
  EnterScratchDirectory();
  FuzzedDataProvider provider(data, size);
  float header_lines = static_cast<float>(provider.ConsumeIntegralInRange<int>(-1, 3));
  int names = provider.ConsumeIntegralInRange<int>(0, 24);
  std::string tally;
  for (int i = 0; i < names; ++i) tally += TallyField(provider.ConsumeRandomLengthString(14));
  // Stale records of an earlier run stand behind this run's.
  if (provider.ConsumeBool()) tally += TallyField("STALE.ZIP");
  bool unix_text = provider.ConsumeBool();
  std::string listing = OfKind(provider.ConsumeRemainingBytesAsString(), unix_text);
  WriteFile(std::string(kTallyFileName), tally);

  PassResult fast, plain;
  Pass(listing, header_lines, static_cast<float>(names), /*plain=*/false, &fast);
  Pass(listing, header_lines, static_cast<float>(names), /*plain=*/true, &plain);
  FUZZ_CHECK(fast.failure == plain.failure);
  FUZZ_CHECK(fast.listing == plain.listing);
  FUZZ_CHECK(fast.counters.files_counter == plain.counters.files_counter);
  FUZZ_CHECK(fast.counters.listings_processed == plain.counters.listings_processed);
  FUZZ_CHECK(fast.screen.screen().frame() == plain.screen.screen().frame());
  FUZZ_CHECK(fast.screen.screen().foreground() == plain.screen.screen().foreground());
  FUZZ_CHECK(fast.screen.screen().window_top() == plain.screen.screen().window_top());
  FUZZ_CHECK(fast.screen.screen().window_bottom() == plain.screen.screen().window_bottom());
  return 0;
}
