// Whole lines: any bytes, of either kind (a byte of the input chooses),
// read line by line to the end of data. Read at once or in blocks of any
// sizes, the lines and the kind are the same and the kind is the one the
// first CR or LF gives; no line holds a NUL or a Ctrl-Z; in CR LF text a CR
// stays in a line only right behind an LF, in Unix text no LF does.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "platform/base/failure.h"
#include "tests/fuzz/fuzz_support.h"
#include "textio/text_source.h"

namespace {

std::vector<std::string> ReadLines(dlcount::TextSource source, std::string* failure,
                                   dlcount::TextKind* kind) {
  std::vector<std::string> lines;
  try {
    while (!source.AtEnd()) lines.push_back(source.ReadLine());
    // Sticky: once ended, every further read is a read failure.
    source.ReadLine();
    *failure = "no read failure at the end";
  } catch (const dlcount::Failure& error) {
    *failure = error.what();
  }
  *kind = source.kind();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dlcount;
  FuzzedDataProvider provider(data, size);
  uint32_t cuts = provider.ConsumeIntegral<uint32_t>();
  bool unix_text = provider.ConsumeBool();
  std::string bytes = fuzz::OfKind(provider.ConsumeRemainingBytesAsString(), unix_text);
  std::vector<std::string> blocks = fuzz::CutIntoBlocks(bytes, cuts, 5);
  std::string whole_failure, pieces_failure;
  TextKind whole_kind, pieces_kind;
  std::vector<std::string> whole =
      ReadLines(TextSource::FromBytes(bytes), &whole_failure, &whole_kind);
  std::vector<std::string> pieces =
      ReadLines(TextSource::FromBlocks(blocks), &pieces_failure, &pieces_kind);
  FUZZ_CHECK(whole == pieces);
  FUZZ_CHECK(whole_failure == pieces_failure);
  FUZZ_CHECK(whole_failure != "no read failure at the end");
  FUZZ_CHECK(whole_kind == fuzz::KindOf(bytes));
  FUZZ_CHECK(pieces_kind == whole_kind);
  size_t total = 0;
  for (const std::string& line : whole) {
    total += line.size();
    FUZZ_CHECK(line.find('\0') == std::string::npos);
    FUZZ_CHECK(line.find('\x1a') == std::string::npos);
    if (whole_kind == TextKind::kUnix) {
      FUZZ_CHECK(line.find('\n') == std::string::npos);
      continue;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r') FUZZ_CHECK(i > 0 && line[i - 1] == '\n');
    }
  }
  FUZZ_CHECK(total <= bytes.size());
  return 0;
}
