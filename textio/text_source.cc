#include "textio/text_source.h"

#include <limits>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "platform/failure.h"

namespace dlcount {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Bytes at which a scan of a field's text must stop and decide.
using StopSet = std::array<bool, 256>;

constexpr StopSet MakeStops(std::string_view bytes) {
  StopSet stops{};
  for (char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}

constexpr StopSet kUnquotedStops = MakeStops(std::string_view(",\r\n\0", 4));
constexpr StopSet kNumericStops = MakeStops(std::string_view(", \r\n\0", 5));

const char* ScanTo(const char* p, const char* end, const StopSet& stops) {
  while (p < end && !stops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// NUL bytes never reach a text.
void AppendWithoutNul(std::string* text, const char* begin, const char* end) {
  while (begin < end) {
    const char* nul = static_cast<const char*>(std::memchr(begin, '\0', end - begin));
    const char* stop = nul != nullptr ? nul : end;
    text->append(begin, stop);
    begin = nul != nullptr ? nul + 1 : end;
  }
}

const char* const kFieldAtEnd = "the data ends where a field must start";
const char* const kLineAtEnd = "the data ends where a line must start";

}  // namespace

TextSource::TextSource(std::string what, std::string name)
    : what_(std::move(what)), name_(std::move(name)) {}

TextSource::TextSource(InputFile file) : TextSource(file.what(), file.name()) {
  file_.emplace(std::move(file));
}

TextSource TextSource::FromBytes(std::string bytes, std::string what, std::string name) {
  TextSource source(std::move(what), std::move(name));
  source.buffer_ = std::move(bytes);
  const void* ctrl_z = std::memchr(source.buffer_.data(), kCtrlZ, source.buffer_.size());
  source.limit_ = ctrl_z != nullptr ? static_cast<const char*>(ctrl_z) - source.buffer_.data()
                                    : source.buffer_.size();
  source.ended_ = true;
  return source;
}

TextSource TextSource::FromBlocks(std::vector<std::string> blocks, std::string what,
                                  std::string name) {
  TextSource source(std::move(what), std::move(name));
  source.blocks_ = std::move(blocks);
  return source;
}

TextSource::TextSource(TextSource&&) noexcept = default;
TextSource& TextSource::operator=(TextSource&&) noexcept = default;
TextSource::~TextSource() = default;

bool TextSource::Refill() {
  if (ended_) return false;
  buffer_offset_ += limit_;
  pos_ = 0;
  limit_ = 0;
  size_t count = 0;
  if (file_) {
    // Left uninitialised: a source is opened for every small scratch file too.
    if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    count = file_->Read(block_.get(), kBufferSize);
  } else if (next_block_ < blocks_.size()) {
    buffer_ = std::move(blocks_[next_block_++]);
    count = buffer_.size();
  }
  if (count == 0) {
    ended_ = true;
    return false;
  }
  // Nothing behind the first Ctrl-Z is ever data, even bytes appended later.
  const void* ctrl_z = std::memchr(Data(), kCtrlZ, count);
  if (ctrl_z != nullptr) {
    count = static_cast<const char*>(ctrl_z) - Data();
    ended_ = true;
  }
  limit_ = count;
  return count > 0;
}

int TextSource::Peek() {
  if (pos_ == limit_ && !Refill()) return -1;
  return static_cast<unsigned char>(Data()[pos_]);
}

bool TextSource::AtEnd() { return Peek() < 0; }

void TextSource::SkipBlanks() {
  while (Peek() == ' ') Take();
}

void TextSource::EndField() {
  int next = Peek();
  if (next == ',') {
    Take();
  } else if (next == '\r') {
    Take();
    if (Peek() == '\n') Take();
  }
}

void TextSource::ReadFailure(const char* reason) const {
  throw Failure("cannot read " + what_, name_, reason);
}

std::string TextSource::ReadStringField() {
  SkipBlanks();
  int first = Peek();
  if (first < 0) ReadFailure(kFieldAtEnd);
  std::string value;

  if (first == '"') {
    Take();
    // Everything up to the closing quote, or up to the end of data.
    for (;;) {
      if (pos_ == limit_ && !Refill()) return value;
      const char* begin = Data() + pos_;
      const char* end = Data() + limit_;
      const char* quote = static_cast<const char*>(std::memchr(begin, '"', end - begin));
      const char* stop = quote != nullptr ? quote : end;
      AppendWithoutNul(&value, begin, stop);
      pos_ = stop - Data();
      if (quote != nullptr) {
        Take();
        break;
      }
    }
    SkipBlanks();
    EndField();
    return value;
  }

  // An LF is dropped and ends nothing, and so is a CR right behind it: only a
  // comma, a CR of its own or the end of data ends an unquoted field.
  bool after_lf = false;
  for (;;) {
    if (pos_ == limit_ && !Refill()) break;
    const char* begin = Data() + pos_;
    const char* end = Data() + limit_;
    const char* stop = ScanTo(begin, end, kUnquotedStops);
    if (stop > begin) {
      value.append(begin, stop);
      after_lf = false;
    }
    pos_ = stop - Data();
    if (stop == end) continue;
    char byte = *stop;
    Take();
    if (byte == '\n') {
      after_lf = true;
    } else if (byte == '\0') {
      after_lf = false;
    } else if (byte == '\r') {
      if (after_lf) {
        after_lf = false;
        continue;
      }
      if (Peek() == '\n') Take();
      break;
    } else {  // the comma
      break;
    }
  }
  size_t start = value.find_first_not_of(" \t\n");
  if (start == std::string::npos) return std::string();
  size_t last = value.find_last_not_of(' ');
  return value.substr(start, last + 1 - start);
}

float TextSource::ReadNumericField() {
  SkipBlanks();
  if (Peek() < 0) ReadFailure(kFieldAtEnd);
  std::string text;
  bool after_lf = false;
  bool ended_at_blank = false;
  for (;;) {
    if (pos_ == limit_ && !Refill()) break;
    const char* begin = Data() + pos_;
    const char* end = Data() + limit_;
    const char* stop = ScanTo(begin, end, kNumericStops);
    if (stop > begin) {
      text.append(begin, stop);
      after_lf = false;
    }
    pos_ = stop - Data();
    if (stop == end) continue;
    char byte = *stop;
    Take();
    if (byte == '\n') {
      text += '\n';  // kept; the number rule passes over it
      after_lf = true;
    } else if (byte == '\0') {
      after_lf = false;
    } else if (byte == '\r') {
      if (after_lf) {
        after_lf = false;
        continue;
      }
      if (Peek() == '\n') Take();
      break;
    } else {
      ended_at_blank = byte == ' ';
      break;
    }
  }
  if (ended_at_blank) {
    SkipBlanks();
    EndField();
  }
  std::optional<double> value = TextToNumber(text);
  if (!value) throw Failure("cannot read " + what_, name_, "number out of range");
  return ToSingle(*value);
}

std::string TextSource::ReadLine() {
  std::string line;
  ReadLine(&line);
  return line;
}

void TextSource::ReadLine(std::string* line_out) {
  if (Peek() < 0) ReadFailure(kLineAtEnd);
  std::string& line = *line_out;
  line.clear();
  // A CR right behind an LF is text, not a line end.
  bool after_lf = false;
  for (;;) {
    if (pos_ == limit_ && !Refill()) return;
    const char* begin = Data() + pos_;
    const char* end = Data() + limit_;
    const char* cr = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
    const char* stop = cr != nullptr ? cr : end;
    if (stop > begin) {
      AppendWithoutNul(&line, begin, stop);
      after_lf = stop[-1] == '\n';
    }
    pos_ = stop - Data();
    if (cr == nullptr) continue;
    Take();
    if (after_lf) {
      line += '\r';
      after_lf = false;
      continue;
    }
    if (Peek() == '\n') Take();
    return;
  }
}

int64_t TextSource::BytesConsumed() const { return buffer_offset_ + static_cast<int64_t>(pos_); }

void TextSource::Close() {
  if (!file_) return;
  InputFile file = std::move(*file_);
  file_.reset();
  ended_ = true;
  pos_ = limit_;
  file.Close();
}

namespace {

bool IsIgnoredInNumber(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<double> TextToNumber(std::string_view text) {
  size_t i = 0;
  size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;

  if (i < n && text[i] == '&') {
    ++i;
    int base = 8;  // "&O17" and "&17" alike
    if (i < n && (text[i] == 'H' || text[i] == 'h')) {
      base = 16;
      ++i;
    } else if (i < n && (text[i] == 'O' || text[i] == 'o')) {
      ++i;
    }
    double value = 0;
    for (; i < n && DigitValue(text[i]) < base; ++i) value = value * base + DigitValue(text[i]);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }

  auto skip_ignored = [&] {
    while (i < n && IsIgnoredInNumber(text[i])) ++i;
  };
  skip_ignored();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Most numbers are whole and short: digits, then nothing that could go on
  // with the number. Their value is exact without the general road.
  {
    size_t j = i;
    while (j < n && IsIgnoredInNumber(text[j])) ++j;
    double whole = 0;
    size_t count = 0;
    for (; j < n && text[j] >= '0' && text[j] <= '9' && count < 15; ++j, ++count) {
      whole = whole * 10 + (text[j] - '0');
    }
    if (count > 0 && count < 15) {
      while (j < n && IsIgnoredInNumber(text[j])) ++j;
      bool goes_on = j < n && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.' ||
                               text[j] == 'E' || text[j] == 'e' || text[j] == 'D' || text[j] == 'd');
      if (!goes_on) return negative ? -whole : whole;
    }
  }
  std::string digits;   // significant digits, leading zeros left out
  long long scale = 0;  // value = digits * 10^scale
  bool any_digit = false;
  bool seen_point = false;
  for (;; ++i) {
    skip_ignored();
    if (i == n) break;
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (c != '0' || !digits.empty()) digits += c;
      if (seen_point) --scale;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return 0.0;

  skip_ignored();
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    skip_ignored();
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    // Far beyond any double; the cap only keeps the sum from overflowing.
    constexpr long long kExponentCap = 100000000;
    long long exponent = 0;
    for (;; ++i) {
      skip_ignored();
      if (i == n || text[i] < '0' || text[i] > '9') break;
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
    scale += exponent_negative ? -exponent : exponent;
  }
  if (digits.empty()) return negative ? -0.0 : 0.0;

  // Power of ten of the first significant digit decides overflow against
  // underflow, which gives 0.
  long long leading_power = scale + static_cast<long long>(digits.size()) - 1;
  if (leading_power > 400) return std::nullopt;
  if (leading_power < -400) return negative ? -0.0 : 0.0;
  std::string number = digits + "e" + std::to_string(scale);
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    if (leading_power > 0) return std::nullopt;
    value = 0;
  } else if (!std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

float ToSingle(double value) {
  // Halfway between the largest float and the next power of two: from here
  // on, rounding to nearest gives infinity.
  constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
  if (value >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (value <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace dlcount
