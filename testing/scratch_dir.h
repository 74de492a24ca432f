// Test support, never linked into the programs: a fresh directory for a test,
// a fuzz target or a benchmark, removed with everything in it at the end.
#ifndef DLCOUNT_TESTING_SCRATCH_DIR_H_
#define DLCOUNT_TESTING_SCRATCH_DIR_H_

#include <filesystem>
#include <random>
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
    static std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix;
      for (int i = 0; i < 6; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
      std::error_code error;
      if (std::filesystem::create_directory(base / name, error)) {
        path_ = base / name;
        // Only its user's, as mkdtemp makes it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        return;
      }
      if (error) break;  // anything but a name already taken
    }
    throw std::runtime_error("cannot make " + (base / (prefix + "XXXXXX")).string());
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

#endif  // DLCOUNT_TESTING_SCRATCH_DIR_H_
