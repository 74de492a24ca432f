// Reading text files: the end test, INPUT fields (string and numeric) and the
// whole line, of either kind of text (text_kind.h). Text is bytes; nothing is
// converted.
#ifndef DLCOUNT_TEXTIO_TEXT_SOURCE_H_
#define DLCOUNT_TEXTIO_TEXT_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"
#include "textio/text_kind.h"

namespace dlcount {

inline constexpr char kCtrlZ = 26;

// The reason of a read failure where a field must start.
inline constexpr std::string_view kFieldAtEndReason = "the data ends where a field must start";

// The most a text source reads from its file at a time.
inline constexpr size_t kTextReadSize = 64 * 1024;

// An input text file: bytes read through a read-ahead buffer with one byte of
// look-ahead. Its data ends at the physical end or at the first Ctrl-Z, which
// is never taken; once ended it stays ended.
//
// A read that must start where the data has ended (also after nothing but
// blanks) throws Failure("cannot read <what>", name, "...") -- the read
// failure. A field or line that has begun and then meets the end is ended by
// it without failure.
//
// The source reads as its kind says, and finds its kind out as it reads:
// before the first CR or LF byte both kinds read alike, so the reads decide
// at that byte.
class TextSource {
 public:
  // Reads `file`, which the source owns and closes.
  explicit TextSource(InputFile file);
  // Reads bytes held in memory (tests, fuzzing); `what` and `name` are used in
  // messages.
  static TextSource FromBytes(std::string bytes, std::string what = "text", std::string name = "");
  // Reads bytes held in memory, handed out one block per read as a file's
  // reads would; for tests of what straddles two reads. An empty block is the
  // physical end.
  static TextSource FromBlocks(std::vector<std::string> blocks, std::string what = "text",
                               std::string name = "");
  // The blocks a file's reads gave, and the failure of the read after them
  // when one failed: the source reads as it would have read the file, and
  // throws `failure` where it would have met it.
  static TextSource FromReads(std::vector<std::string> blocks, std::exception_ptr failure,
                              std::string what, std::string name);

  TextSource(TextSource&&) noexcept;
  TextSource& operator=(TextSource&&) noexcept;
  ~TextSource();

  // The end test: true when no byte is left or the next byte is a Ctrl-Z.
  // Looks at the next byte without taking it. Sticky once true.
  bool AtEnd();

  // One INPUT string field (quoted or unquoted).
  std::string ReadStringField();

  // One INPUT numeric field, kept in single precision. A number beyond the
  // double range throws Failure("cannot read <what>", name, "number out of range").
  float ReadNumericField();

  // One whole line without its line end.
  std::string ReadLine();
  // The same into `line`, whose storage is reused from line to line.
  void ReadLine(std::string* line);

  // Bytes taken by reads so far; read-ahead does not count.
  int64_t BytesConsumed() const;

  // Line ends taken by reads so far, as the kind reads them: those that
  // ended a field or a line, not those within a quoted field. The line a
  // read stopped in is this plus one.
  int64_t LineEndsTaken() const { return line_ends_; }

  // True once a Ctrl-Z was met: the text ended there, whatever follows.
  bool EndedAtCtrlZ() const { return ctrl_z_; }
  // kUnix once the reads have passed the first CR or LF byte and it was an
  // LF; kCrLf until then and otherwise. The first whole line read settles it.
  TextKind kind() const { return unix_ ? TextKind::kUnix : TextKind::kCrLf; }

  // Closes the file, when there is one. Throws Failure on a close error.
  void Close();
  // Reads the rest of the file, unused: a file's reader that must have seen
  // all of its bytes (its ReadTap) once the text has ended early.
  void DrainFile();

  const std::string& what() const { return what_; }
  const std::string& name() const { return name_; }

 private:
  TextSource(std::string what, std::string name);
  int Peek();  // next byte 0-255, or -1 at the end of data (Ctrl-Z included)
  // The byte after the next one, or -1. Requires Peek() >= 0.
  int PeekSecond();
  void Take() { ++pos_; }
  // Reads the next block behind the bytes not yet taken, which move to the
  // front; false when no byte came (the end of data).
  bool Refill();
  // Settles the kind at the first CR or LF byte the reads pass.
  void Decide(char line_end_byte) {
    if (decided_) return;
    decided_ = true;
    unix_ = line_end_byte == '\n';
  }
  // Decide() at the first CR or LF of [begin, end), if there is one.
  void DecideIn(const char* begin, const char* end);
  void SkipBlanks();
  // Requires the opening quote next. The field up to its closing quote (or
  // the end of data), then what ends it.
  std::string ReadQuotedField();
  enum class FieldKind { kUnquoted, kNumeric };
  // Appends an unquoted or numeric field's bytes to `text`, NULs dropped, and
  // takes the byte that ends it: returns that byte (',', ' ', or '\r' or '\n'
  // for a line end, taken whole), or -1 at the end of data.
  template <FieldKind kKind>
  int ScanField(std::string* text);
  // Behind a quoted field or a numeric field's blanks: takes a comma or a
  // line end (CR LF text: a CR with one LF directly after it; Unix text: an
  // LF or a CR LF); leaves any other byte.
  void EndField();
  [[noreturn]] void ReadFailure(const char* reason) const;

  std::optional<InputFile> file_;
  std::vector<std::string> blocks_;  // FromBlocks: what later reads hand out
  size_t next_block_ = 0;
  std::exception_ptr failure_after_blocks_;
  const char* Data() const { return block_ ? block_.get() : buffer_.data(); }

  std::unique_ptr<char[]> block_;  // a file's read buffer
  std::string buffer_;             // bytes held in memory instead
  size_t pos_ = 0;
  size_t limit_ = 0;           // bytes of data in Data(), cut at a Ctrl-Z
  int64_t buffer_offset_ = 0;  // file offset of Data()[0]
  bool ended_ = false;         // no data will follow Data()[limit_ - 1]
  bool ctrl_z_ = false;
  bool decided_ = false;  // the first CR or LF byte has been passed
  bool unix_ = false;     // and it was an LF
  int64_t line_ends_ = 0;
  std::string what_;
  std::string name_;
};

}  // namespace dlcount

#endif  // DLCOUNT_TEXTIO_TEXT_SOURCE_H_
