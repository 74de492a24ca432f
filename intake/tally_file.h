// The tally file: the counted downloads of this run, one fixed 12-byte record
// each, in log order. No header, no separators, no line ends. The record count
// is not stored in the file; the log scan keeps it in memory.
// The record, byte for byte: doc/formats.md, "Tally record".
#ifndef DLCOUNT_INTAKE_TALLY_FILE_H_
#define DLCOUNT_INTAKE_TALLY_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/files.h"

namespace dlcount {

inline constexpr size_t kTallyRecordLength = 12;
// The most records one read of the tally file takes: a few reads cover a
// whole tally, and a chunk's buffer stays small.
inline constexpr int64_t kTallyChunkRecords = 4096;
// The scan, the matching and the last finishing command ("DEL NAMES.DAT")
// all use this one spelling. The file-name layer finds the file in any case,
// but prefers an exact spelling: with a stale "names.DAT" beside a
// "NAMES.DAT", two spellings would reach two files.
inline constexpr std::string_view kTallyFileName = "NAMES.DAT";

// The name field of a record: `name` left-justified, filled with blanks or cut
// to 12 bytes; the bytes themselves are unchanged.
std::string TallyField(std::string_view name);

class TallyFile {
 public:
  // Opens for reading and writing without truncation, created when missing;
  // the current record is record 1. Throws Failure.
  static TallyFile Open(std::string_view name);

  // Writes `name`'s field at the current record and advances. Throws Failure.
  void WriteNext(std::string_view name);

  // Reads the current record's 12 bytes and advances; bytes beyond the end of
  // the file read as zero bytes. Throws Failure on a read error.
  std::string ReadNext();

  // Reads `count` records from the current one into `out` (12 bytes each) and
  // advances; bytes beyond the end of the file read as zero bytes.
  void ReadRecords(char* out, int64_t count);

  // Throws Failure on a close error.
  void Close() { file_.Close(); }

 private:
  explicit TallyFile(RecordFile file) : file_(std::move(file)) {}
  RecordFile file_;
  int64_t current_ = 0;  // 0-based index of the current record
};

}  // namespace dlcount

#endif  // DLCOUNT_INTAKE_TALLY_FILE_H_
