// The configuration reader on any file: it reads it or stops with a
// Failure, never more than the listing table holds.
#include "app/configuration.h"
#include "platform/base/failure.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dlcount;
  using namespace dlcount::fuzz;
  EnterScratchDirectory();
  WriteFile("CFG", std::string(reinterpret_cast<const char*>(data), size));
  try {
    Configuration config = ReadConfiguration({"CFG", "CFG"});
    FUZZ_CHECK(config.listings.size() == static_cast<size_t>(kListingTableSize));
    for (const std::string& path :
         {config.download_log_path, config.bulletin_path, config.archive_path}) {
      FUZZ_CHECK(path.find('\0') == std::string::npos);
    }
  } catch (const Failure& failure) {
    FUZZ_CHECK(std::string(failure.what()).find("CFG") != std::string::npos);
  }
  return 0;
}
