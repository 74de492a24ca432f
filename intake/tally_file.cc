#include "intake/tally_file.h"

#include <algorithm>
#include <cstring>

namespace dlcount {

std::string TallyField(std::string_view name) {
  std::string field(name.substr(0, kTallyRecordLength));
  field.resize(kTallyRecordLength, ' ');
  return field;
}

TallyFile TallyFile::Open(std::string_view name) {
  return TallyFile(RecordFile::Open(name, "tally file"));
}

void TallyFile::WriteNext(std::string_view name) {
  file_.WriteAt(current_ * static_cast<int64_t>(kTallyRecordLength), TallyField(name));
  ++current_;
}

std::string TallyFile::ReadNext() {
  std::string field(kTallyRecordLength, '\0');
  size_t got = file_.ReadAt(current_ * static_cast<int64_t>(kTallyRecordLength), field.data(),
                            kTallyRecordLength);
  // A short read leaves the rest of the field as zero bytes, as a read past
  // the end of a record file always did.
  (void)got;
  ++current_;
  return field;
}

void TallyFile::ReadRecords(char* out, int64_t count) {
  while (count > 0) {
    int64_t records = std::min(count, kTallyChunkRecords);
    size_t bytes = static_cast<size_t>(records) * kTallyRecordLength;
    size_t got = file_.ReadAt(current_ * static_cast<int64_t>(kTallyRecordLength), out, bytes);
    std::memset(out + got, 0, bytes - got);
    out += bytes;
    current_ += records;
    count -= records;
  }
}

}  // namespace dlcount
