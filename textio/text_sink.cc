/*
 * Sends text to a file, a string or another sink while tracking the column that tabulation starts
 * from. All output passes through Append, which ignores the column; Write then counts it and
 * LineEnd clears it. The text kind decides both the line end written and the byte that restarts
 * the count.
 */
#include "textio/text_sink.h"

#include "textio/number_forms.h"

namespace dlcount {

TextSink::TextSink(OutputFile* file) : file_(file) {}

TextSink::TextSink(std::string* text) : text_(text) {}

TextSink::TextSink(ByteSink* sink) : sink_(sink) {}

// Each constructor sets one of the three pointers and leaves the others null, so the last branch
// relies on sink_ being set.
void TextSink::Append(std::string_view bytes) {
  if (file_ != nullptr) {
    file_->Write(bytes);
  } else if (text_ != nullptr) {
    text_->append(bytes);
  } else {
    sink_->Write(bytes);
  }
}

void TextSink::Write(std::string_view bytes) {
  Append(bytes);
  // Only what follows the last line end counts; control bytes take no column.
  size_t start = 0;
  size_t line_end = bytes.rfind(unix_ ? '\n' : '\r');
  if (line_end != std::string_view::npos) {
    print_position_ = 0;
    start = line_end + 1;
  }
  // Eight bits wide on purpose of the rule: 300 printable bytes from column 0 leave 300 - 256 =
  // 44.
  uint8_t position = print_position_;
  for (size_t i = start; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 32) ++position;
  }
  print_position_ = position;
}

std::string_view TextSink::LineEndBytes() const { return unix_ ? "\n" : "\r\n"; }

void TextSink::LineEnd() {
  Append(LineEndBytes());
  print_position_ = 0;
}

void TextSink::WriteLine(std::string_view bytes) {
  Append(bytes);
  LineEnd();
}

void TextSink::WriteLine(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) Append(piece);
  LineEnd();
}

void TextSink::Tab(int column) {
  // Turns the column into a position from 0 to 254: column 256 gives 255 % 255 = 0, column 300
  // gives 44. Columns below 1 count as the first.
  int target = column >= 1 ? (column - 1) % 255 : 0;
  if (target < print_position_) {
    LineEnd();
  }
  // Tested after the line end above, which has set the position to 0: from position 30, column 26
  // gives a line end and then 25 blanks.
  if (target > print_position_) Write(std::string(target - print_position_, ' '));
}

void TextSink::WriteNumber(float value) { Write(PrintForm(value)); }

}  // namespace dlcount
