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
// reading only; the failure then comes with the first write.
//
// Writes that follow one another are gathered (up to 64 KiB) only where the
// disk space for them has been set aside first (without changing the file's
// length) and the file may grow that far, so that a full disk, a quota or
// the file size limit fails the same write it fails unbuffered; elsewhere
// every write goes to the file at once. Gathered bytes are written before
// any read, at Close(), and when a stop or a failure unwinds (the
// destructor), so that the file holds every record written before each step
// at which anything can look at it. Space set aside beyond the file's end is
// given back then too.
class RecordFile {
 public:
  // The last component of `name` must be a valid short name, since the file
  // may be created. Throws Failure("cannot open <what>", ...).
  static RecordFile Open(std::string_view name, std::string_view what);

  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  ~RecordFile();

  // Writes all of `bytes` at `offset`. Throws Failure("cannot write <what>", ...).
  void WriteAt(int64_t offset, std::string_view bytes);

  // Reads up to `size` bytes at `offset`; fewer at the end of the file.
  // Throws Failure("cannot read <what>", ...).
  size_t ReadAt(int64_t offset, char* buffer, size_t size);

  // Throws Failure("cannot write <what>", ...) for the gathered bytes and
  // Failure("cannot close <what>", ...).
  void Close();

 private:
  RecordFile(OpenFile file, int write_error);
  // Writes what is gathered. Throws Failure("cannot write <what>", ...).
  void WritePending();
  // Gives back the space set aside beyond the file's end.
  void ReleaseReserved();
  // Writes what is gathered, gives back the space and closes, all errors
  // ignored: a stop or a failure is unwinding, and has the run's word.
  void Abandon();

  OpenFile file_;
  int write_error_;  // why the file was opened for reading only, or 0
  struct Gathering {
    std::string bytes;  // the bytes for `offset` on, not yet written
    int64_t offset = 0;
    int64_t reserved_start = 0;  // the space set aside for them
    int64_t reserved_end = 0;
    int64_t written_end = 0;    // where the last write ended
    int64_t set_aside_end = 0;  // the furthest end any reservation reached or tried
    int64_t retry_at = 0;       // after a failed reservation: no other before here
    bool can_reserve = true;    // false where the file system cannot set space aside
    int64_t size_limit = -1;    // the largest file this process may write, -1: none
  };
  Gathering gathered_;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_RECORD_FILE_H_
