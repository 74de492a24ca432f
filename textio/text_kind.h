// The two kinds of text file: the old platform's, whose lines end at a CR
// (CR LF), and the Unix text file, whose lines end at an LF. A file's first
// CR or LF byte before its first Ctrl-Z, wherever it stands (inside quotes
// too), decides: an LF makes it a Unix text file; a CR, or neither byte at
// all, one of CR LF lines.
// Both, byte for byte: doc/formats.md, "Text rules shared by all files".
#ifndef DLCOUNT_TEXTIO_TEXT_KIND_H_
#define DLCOUNT_TEXTIO_TEXT_KIND_H_

namespace dlcount {

enum class TextKind { kCrLf, kUnix };

}  // namespace dlcount

#endif  // DLCOUNT_TEXTIO_TEXT_KIND_H_
