// INPUT fields: any bytes, of either kind (a byte of the input chooses),
// read as any sequence of string and numeric fields. The same bytes handed
// out in blocks of any sizes, as a file's reads hand them out, must give the
// same values, the same read failure, the same bytes consumed and the same
// kind, the one the first CR or LF gives once all is read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "platform/base/failure.h"
#include "tests/fuzz/fuzz_support.h"
#include "textio/text_source.h"

namespace dlcount::fuzz {
namespace {

struct Reading {
  std::vector<std::string> values;  // strings, or the bits of numbers
  std::string failure;              // empty while no read failed
  std::vector<int64_t> consumed;    // after every read
  bool all_read = false;            // the reads came to the end of data
  TextKind kind = TextKind::kCrLf;
};

Reading ReadAll(TextSource source, const std::vector<bool>& kinds) {
  Reading reading;
  try {
    for (size_t i = 0; i < 1000 && !source.AtEnd(); ++i) {
      if (kinds[i % kinds.size()]) {
        std::string value = source.ReadStringField();
        FUZZ_CHECK(value.find('\0') == std::string::npos);
        reading.values.push_back(std::move(value));
      } else {
        float value = source.ReadNumericField();
        char bits[sizeof value];
        std::memcpy(bits, &value, sizeof value);
        reading.values.emplace_back(bits, sizeof bits);
      }
      reading.consumed.push_back(source.BytesConsumed());
    }
  } catch (const Failure& failure) {
    reading.failure = failure.what();
  }
  reading.all_read = source.AtEnd();
  reading.kind = source.kind();
  return reading;
}

}  // namespace
}  // namespace dlcount::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dlcount;
  using namespace dlcount::fuzz;
  FuzzedDataProvider provider(data, size);
  // Which reads, in a cycle: a string field (true) or a numeric one.
  uint8_t pattern = provider.ConsumeIntegral<uint8_t>();
  int pattern_length = 1 + provider.ConsumeIntegralInRange<int>(0, 7);
  std::vector<bool> kinds;
  for (int i = 0; i < pattern_length; ++i) kinds.push_back(((pattern >> i) & 1) == 0);
  uint32_t cuts = provider.ConsumeIntegral<uint32_t>();
  bool unix_text = provider.ConsumeBool();
  std::string bytes = OfKind(provider.ConsumeRemainingBytesAsString(), unix_text);

  std::vector<std::string> blocks = CutIntoBlocks(bytes, cuts, 7);
  Reading whole = ReadAll(TextSource::FromBytes(bytes), kinds);
  Reading pieces = ReadAll(TextSource::FromBlocks(blocks), kinds);
  FUZZ_CHECK(whole.values == pieces.values);
  FUZZ_CHECK(whole.failure == pieces.failure);
  FUZZ_CHECK(whole.consumed == pieces.consumed);
  FUZZ_CHECK(whole.kind == pieces.kind);
  if (whole.all_read) FUZZ_CHECK(whole.kind == KindOf(bytes));
  int64_t previous = 0;
  for (int64_t consumed : whole.consumed) {
    FUZZ_CHECK(consumed > previous && consumed <= static_cast<int64_t>(bytes.size()));
    previous = consumed;
  }
  return 0;
}
