// Test support, never linked into the programs: a fresh directory for a test,
// a fuzz target or a benchmark, removed with everything in it at the end.
#ifndef DLCOUNT_PLATFORM_SCRATCH_DIR_H_
#define DLCOUNT_PLATFORM_SCRATCH_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace dlcount {

class ScratchDirectory {
 public:
  // Makes "<base>/<prefix>XXXXXX", by default in the system's temporary
  // directory. Throws std::runtime_error when it cannot be made.
  explicit ScratchDirectory(
      const std::string& prefix = "dlcount-",
      const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
  }

  // Removes the directory, also one a test made unwritable, ignoring errors.
  ~ScratchDirectory() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }

  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_SCRATCH_DIR_H_
