// The file of fixed records (the tally file). Its name is written as for the
// old platform and reaches the host through the file-name layer; it is
// opened shared. All failures throw Failure("cannot <verb> <what>", name,
// reason), as for the files of files.h.
#ifndef DLCOUNT_PLATFORM_FILES_RECORD_FILE_H_
#define DLCOUNT_PLATFORM_FILES_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files/open_files.h"

namespace dlcount {

// A file of fixed records opened for reading and writing without truncation,
// created empty when missing. A file that may not be written is opened for
// reading only; the failure then comes with the first write. Every write
// goes to the file at once, so the file holds every record written before
// each step of the run.
class RecordFile {
 public:
  // The last component of `name` must be a valid short name, since the file
  // may be created. Throws Failure("cannot open <what>", ...).
  static RecordFile Open(std::string_view name, std::string_view what);

  // Writes all of `bytes` at `offset`. Throws Failure("cannot write <what>", ...).
  void WriteAt(int64_t offset, std::string_view bytes);

  // Reads up to `size` bytes at `offset`; fewer at the end of the file.
  // Throws Failure("cannot read <what>", ...).
  size_t ReadAt(int64_t offset, char* buffer, size_t size);

  // Throws Failure("cannot close <what>", ...).
  void Close();

 private:
  RecordFile(OpenFile file, int write_error) : file_(std::move(file)), write_error_(write_error) {}
  OpenFile file_;
  int write_error_;  // why the file was opened for reading only, or 0
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_RECORD_FILE_H_
