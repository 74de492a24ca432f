// The text-to-number rule on any text: a finite number or out of range,
// the same with leading blanks, tabs and LFs, and the same when a byte that
// no number can hold follows.
#include <cmath>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "textio/text_to_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dlcount;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<double> value = TextToNumber(text);
  if (value) FUZZ_CHECK(std::isfinite(*value));
  std::optional<double> led = TextToNumber(" \t\n" + text);
  std::optional<double> followed = TextToNumber(text + "\x01");
  FUZZ_CHECK(led.has_value() == value.has_value());
  FUZZ_CHECK(followed.has_value() == value.has_value());
  if (value) {
    FUZZ_CHECK(*led == *value || (std::isnan(*led) && std::isnan(*value)));
    FUZZ_CHECK(*followed == *value);
  }
  return 0;
}
