#include "textio/text_source.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/failure.h"
#include "textio/text_to_number.h"

namespace dlcount {

namespace {

// Bytes at which a scan of a field's text must stop and decide.
using StopSet = std::array<bool, 256>;

constexpr StopSet MakeStops(std::string_view bytes) {
  StopSet stops{};
  for (char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}

// Both end at a comma or a line end; a numeric field ends at a blank too.
constexpr StopSet kUnquotedStops = MakeStops(std::string_view(",\r\n\0", 4));
constexpr StopSet kNumericStops = MakeStops(std::string_view(", \r\n\0", 5));
constexpr StopSet kLineEndStops = MakeStops("\r\n");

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

const char* const kFieldAtEnd = kFieldAtEndReason.data();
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
  source.ctrl_z_ = ctrl_z != nullptr;
  return source;
}

TextSource TextSource::FromBlocks(std::vector<std::string> blocks, std::string what,
                                  std::string name) {
  TextSource source(std::move(what), std::move(name));
  source.blocks_ = std::move(blocks);
  return source;
}

TextSource TextSource::FromReads(std::vector<std::string> blocks, std::exception_ptr failure,
                                 std::string what, std::string name) {
  TextSource source = FromBlocks(std::move(blocks), std::move(what), std::move(name));
  source.failure_after_blocks_ = std::move(failure);
  return source;
}

TextSource::TextSource(TextSource&&) noexcept = default;
TextSource& TextSource::operator=(TextSource&&) noexcept = default;
TextSource::~TextSource() = default;

bool TextSource::Refill() {
  if (ended_) return false;
  // Only PeekSecond() keeps a byte: the other reads refill once all is taken.
  const size_t kept = limit_ - pos_;
  buffer_offset_ += pos_;
  size_t count = 0;
  if (file_) {
    // Left uninitialised: a source is opened for every small scratch file too.
    if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kTextReadSize);
    if (kept > 0) std::memmove(block_.get(), block_.get() + pos_, kept);
    count = file_->Read(block_.get() + kept, kTextReadSize - kept);
  } else {
    std::string next;
    if (next_block_ < blocks_.size()) {
      next = std::move(blocks_[next_block_++]);
    } else if (failure_after_blocks_) {
      std::rethrow_exception(failure_after_blocks_);
    }
    count = next.size();
    buffer_ = kept > 0 ? buffer_.substr(pos_) + next : std::move(next);
  }
  pos_ = 0;
  limit_ = kept;
  if (count == 0) {
    ended_ = true;
    return false;
  }
  // Nothing behind the first Ctrl-Z is ever data, even bytes appended later.
  const char* fresh = Data() + kept;
  const void* ctrl_z = std::memchr(fresh, kCtrlZ, count);
  if (ctrl_z != nullptr) {
    count = static_cast<const char*>(ctrl_z) - fresh;
    ended_ = true;
    ctrl_z_ = true;
  }
  limit_ = kept + count;
  return count > 0;
}

int TextSource::Peek() {
  if (pos_ == limit_ && !Refill()) return -1;
  return static_cast<unsigned char>(Data()[pos_]);
}

int TextSource::PeekSecond() {
  while (pos_ + 1 >= limit_) {
    if (!Refill()) return -1;
  }
  return static_cast<unsigned char>(Data()[pos_ + 1]);
}

bool TextSource::AtEnd() { return Peek() < 0; }

void TextSource::DecideIn(const char* begin, const char* end) {
  if (decided_) return;
  const char* line_end = ScanTo(begin, end, kLineEndStops);
  if (line_end < end) Decide(*line_end);
}

void TextSource::SkipBlanks() {
  while (Peek() == ' ') Take();
}

void TextSource::EndField() {
  int next = Peek();
  if (next == ',') {
    Take();
    return;
  }
  if (next != '\r' && next != '\n') return;
  Decide(static_cast<char>(next));
  if (unix_) {
    // A lone CR is left for the next field.
    if (next == '\n' || PeekSecond() == '\n') {
      if (next == '\r') Take();
      Take();
      ++line_ends_;
    }
  } else if (next == '\r') {
    Take();
    if (Peek() == '\n') Take();
    ++line_ends_;
  }
}

void TextSource::ReadFailure(const char* reason) const {
  throw Failure("cannot read " + what_, name_, reason);
}

template <TextSource::FieldKind kKind>
int TextSource::ScanField(std::string* text) {
  const StopSet& stops = kKind == FieldKind::kNumeric ? kNumericStops : kUnquotedStops;
  // A line end that ends no field stays in a number's text; the number rule
  // passes over it.
  constexpr bool numeric = kKind == FieldKind::kNumeric;
  // CR LF text: an LF ends nothing, and neither does a CR right behind it.
  bool after_lf = false;
  for (;;) {
    if (pos_ == limit_ && !Refill()) return -1;
    const char* begin = Data() + pos_;
    const char* end = Data() + limit_;
    const char* stop = ScanTo(begin, end, stops);
    if (stop > begin) {
      text->append(begin, stop);
      after_lf = false;
    }
    pos_ = stop - Data();
    if (stop == end) continue;
    char byte = *stop;
    Take();
    if (byte == '\0') {
      after_lf = false;
      continue;
    }
    if (byte != '\r' && byte != '\n') return byte;  // a comma or a blank
    Decide(byte);
    if (unix_) {
      // An LF or a CR LF ends the field; a lone CR is dropped from a string.
      if (byte == '\n') {
        ++line_ends_;
        return '\n';
      }
      if (Peek() == '\n') {
        Take();
        ++line_ends_;
        return '\n';
      }
      if (numeric) *text += '\r';
    } else if (byte == '\n') {
      if (numeric) *text += '\n';
      after_lf = true;
    } else if (after_lf) {
      after_lf = false;
    } else {
      if (Peek() == '\n') Take();
      ++line_ends_;
      return '\r';
    }
  }
}

std::string TextSource::ReadQuotedField() {
  Take();
  std::string value;
  // Everything up to the closing quote, or up to the end of data.
  for (;;) {
    if (pos_ == limit_ && !Refill()) return value;
    const char* begin = Data() + pos_;
    const char* end = Data() + limit_;
    const char* quote = static_cast<const char*>(std::memchr(begin, '"', end - begin));
    const char* stop = quote != nullptr ? quote : end;
    AppendWithoutNul(&value, begin, stop);
    DecideIn(begin, stop);
    pos_ = stop - Data();
    if (quote != nullptr) break;
  }
  Take();
  SkipBlanks();
  EndField();
  return value;
}

std::string TextSource::ReadStringField() {
  SkipBlanks();
  int first = Peek();
  if (first < 0) ReadFailure(kFieldAtEnd);
  if (first == '"') return ReadQuotedField();
  std::string value;
  ScanField<FieldKind::kUnquoted>(&value);
  size_t start = value.find_first_not_of(" \t\n");
  if (start == std::string::npos) return std::string();
  size_t last = value.find_last_not_of(' ');
  return value.substr(start, last + 1 - start);
}

float TextSource::ReadNumericField() {
  SkipBlanks();
  if (Peek() < 0) ReadFailure(kFieldAtEnd);
  std::string text;
  if (ScanField<FieldKind::kNumeric>(&text) == ' ') {
    SkipBlanks();
    EndField();
  }
  std::optional<double> value = TextToNumber(text);
  if (!value) ReadFailure("number out of range");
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
  // CR LF text: a CR right behind an LF is text, not a line end.
  bool after_lf = false;
  for (;;) {
    if (pos_ == limit_ && !Refill()) return;
    const char* begin = Data() + pos_;
    const char* end = Data() + limit_;
    const char* stop =
        !decided_ ? ScanTo(begin, end, kLineEndStops)
                  : static_cast<const char*>(std::memchr(begin, unix_ ? '\n' : '\r', end - begin));
    if (stop == nullptr) stop = end;
    if (stop > begin) {
      AppendWithoutNul(&line, begin, stop);
      after_lf = stop[-1] == '\n';
    }
    pos_ = stop - Data();
    if (stop == end) continue;
    Decide(*stop);
    Take();
    if (unix_) {  // the LF; a CR is text
      ++line_ends_;
      return;
    }
    if (after_lf) {
      line += '\r';
      after_lf = false;
      continue;
    }
    if (Peek() == '\n') Take();
    ++line_ends_;
    return;
  }
}

int64_t TextSource::BytesConsumed() const { return buffer_offset_ + static_cast<int64_t>(pos_); }

void TextSource::DrainFile() {
  if (!file_) return;
  char buffer[1 << 16];
  while (file_->Read(buffer, sizeof buffer) > 0) {
  }
}

void TextSource::Close() {
  if (!file_) return;
  InputFile file = std::move(*file_);
  file_.reset();
  ended_ = true;
  pos_ = limit_;
  file.Close();
}

}  // namespace dlcount
