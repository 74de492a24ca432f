// Writing text files: bytes with a print position, the line end and the
// tabulation rule, for either kind of text (text_kind.h).
#ifndef DLCOUNT_TEXTIO_TEXT_SINK_H_
#define DLCOUNT_TEXTIO_TEXT_SINK_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "textio/text_kind.h"

namespace dlcount {

// Where a TextSink's bytes go when it is neither a file nor a text.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Throws Failure when the bytes cannot be kept.
  virtual void Write(std::string_view bytes) = 0;
};

// An output text file: a byte sink plus its print position, an 8-bit count of
// the columns used on the current line. The line end's last byte sets it to 0
// (CR LF text: a CR; Unix text: an LF), a byte of 32 or more adds 1 (wrapping
// at 256), other bytes below 32 leave it alone. A sink writes CR LF text
// until it is told otherwise.
class TextSink {
 public:
  // Writes to `file` (not owned).
  explicit TextSink(OutputFile* file);
  // Appends to `text` (not owned).
  explicit TextSink(std::string* text);
  // Hands every byte to `sink` (not owned).
  explicit TextSink(ByteSink* sink);

  // Writes bytes unchanged. Throws Failure when the file's write fails.
  void Write(std::string_view bytes);
  // Bytes 13, 10; in Unix text byte 10.
  void LineEnd();
  // Write(bytes), then LineEnd(): the same bytes and position, without
  // counting the columns of a line that the line end closes anyway.
  void WriteLine(std::string_view bytes);
  // WriteLine of the pieces one after another, without joining them first.
  void WriteLine(std::initializer_list<std::string_view> pieces);
  // Blanks, and at most one line end, up to `column` (counted from 1).
  void Tab(int column);
  // A number in its print form.
  void WriteNumber(float value);

  uint8_t print_position() const { return print_position_; }

  // The kind of the text written from now on.
  void set_kind(TextKind kind) { unix_ = kind == TextKind::kUnix; }

 private:
  // The bytes to the file or the text, the print position left alone.
  void Append(std::string_view bytes);
  std::string_view LineEndBytes() const;

  OutputFile* file_ = nullptr;
  std::string* text_ = nullptr;
  ByteSink* sink_ = nullptr;
  uint8_t print_position_ = 0;
  bool unix_ = false;
};

}  // namespace dlcount

#endif  // DLCOUNT_TEXTIO_TEXT_SINK_H_
