// Whole lines: any bytes, read line by line to the end of data. Read at
// once or in blocks of any sizes, the lines are the same; no line holds a
// NUL or a Ctrl-Z, and a CR stays in a line only right behind an LF.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "platform/failure.h"
#include "tests/fuzz/fuzz_support.h"
#include "textio/text_source.h"

namespace {

std::vector<std::string> ReadLines(dlcount::TextSource source, std::string* failure) {
  std::vector<std::string> lines;
  try {
    while (!source.AtEnd()) lines.push_back(source.ReadLine());
    // Sticky: once ended, every further read is a read failure.
    source.ReadLine();
    *failure = "no read failure at the end";
  } catch (const dlcount::Failure& error) {
    *failure = error.what();
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dlcount;
  FuzzedDataProvider provider(data, size);
  uint32_t cuts = provider.ConsumeIntegral<uint32_t>();
  std::string bytes = provider.ConsumeRemainingBytesAsString();
  std::vector<std::string> blocks = fuzz::CutIntoBlocks(bytes, cuts, 5);
  std::string whole_failure, pieces_failure;
  std::vector<std::string> whole = ReadLines(TextSource::FromBytes(bytes), &whole_failure);
  std::vector<std::string> pieces = ReadLines(TextSource::FromBlocks(blocks), &pieces_failure);
  FUZZ_CHECK(whole == pieces);
  FUZZ_CHECK(whole_failure == pieces_failure);
  FUZZ_CHECK(whole_failure != "no read failure at the end");
  size_t total = 0;
  for (const std::string& line : whole) {
    total += line.size();
    FUZZ_CHECK(line.find('\0') == std::string::npos);
    FUZZ_CHECK(line.find('\x1a') == std::string::npos);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r') FUZZ_CHECK(i > 0 && line[i - 1] == '\n');
    }
  }
  FUZZ_CHECK(total <= bytes.size());
  return 0;
}
