/*
 * Turns stat results into the small values that other code compares to tell files apart.
 */
#include "platform/files/file_state.h"

#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"

namespace dlcount {

FileState StateOf(const std::string& host_path) {
  FileState id;
  OsFileInfo st;
  // Any stat failure, not only a missing file, gives the default state, which SameFile never
  // matches.
  if (OsStat(host_path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.device = st.device;
  id.inode = st.file_id;
  id.size = st.size;
  id.modified_ns = st.modified_ns;
  return id;
}

bool IsRegularFile(std::string_view name) {
  OsFileInfo st;
  return OsStat(HostPathOf(name).c_str(), &st) == 0 && st.kind == OsFileKind::kRegular;
}

}  // namespace dlcount
