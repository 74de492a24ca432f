// Test helper: each test runs in a fresh temporary directory that is its
// current directory, removed afterwards. No fault is armed and COMSPEC is
// unset while it runs.
#ifndef DLCOUNT_PLATFORM_TEST_DIR_H_
#define DLCOUNT_PLATFORM_TEST_DIR_H_

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fault.h"

namespace dlcount {

class TempDirTest : public ::testing::Test {
 public:
  // The helpers work on paths relative to the current directory.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }

  // The file's bytes, or nullopt when it does not exist.
  static std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Entry names of `path`, sorted, without "." and "..".
  static std::vector<std::string> List(const std::string& path = ".") {
    std::vector<std::string> names;
    if (DIR* stream = ::opendir(path.c_str())) {
      while (struct dirent* entry = ::readdir(stream)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(stream);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path; }

 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    char templ[] = "/tmp/dlcount-platform-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr) saved_comspec_ = comspec;
    ::unsetenv("COMSPEC");
    DisarmFault();
  }

  void TearDown() override {
    DisarmFault();
    if (saved_comspec_) {
      ::setenv("COMSPEC", saved_comspec_->c_str(), 1);
    } else {
      ::unsetenv("COMSPEC");
    }
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
    RemoveTree(dir_);
  }

  const std::string& dir() const { return dir_; }

 private:
  static void RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& name : List(path)) RemoveTree(path + "/" + name);
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }

  std::string old_cwd_;
  std::string dir_;
  std::optional<std::string> saved_comspec_;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_TEST_DIR_H_
