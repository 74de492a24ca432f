// Test support, never linked into the programs: each test runs in a fresh
// temporary directory that is its current directory, removed afterwards. No
// fault is armed and DLCOUNT_COMSPEC is unset while it runs.
#ifndef DLCOUNT_TESTING_TEST_DIR_H_
#define DLCOUNT_TESTING_TEST_DIR_H_

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "platform/base/arguments.h"
#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "platform/base/os_calls.h"
#include "platform/commands/command.h"
#include "platform/files/file_names.h"
#include "testing/scratch_dir.h"

namespace dlcount {

class TempDirTest : public ::testing::Test {
 public:
  // The helpers work on paths relative to the current directory. Those that
  // change files are another program to the code under test, and what they
  // change is seen from its next look on, as if a step had passed.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bytes;
      ASSERT_TRUE(out.good()) << path;
    }
    OsForgetLooks();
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
    OsForEachEntry(path.c_str(), [&](std::string_view name) {
      if (name != "." && name != "..") names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
  }

  static void MakeDir(const std::string& path) {
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directory(path, error)) << path << " " << error.message();
    OsForgetLooks();
  }

  // True when `name`, written as for the old platform, reaches an existing
  // file or directory.
  static bool FileExists(std::string_view name) {
    std::string host_path, reason;
    OsFileInfo info;
    return ResolveName(name, NameUse::kRead, &host_path, &reason) &&
           OsStat(host_path.c_str(), &info) == 0;
  }

  // The failure's one line, or "" when `action` did not fail.
  static std::string FailureText(const std::function<void()>& action) {
    try {
      action();
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "";
  }

 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    scratch_.emplace("dlcount-test-");
    dir_ = scratch_->path().string();
    std::filesystem::current_path(scratch_->path());
    saved_comspec_ = EnvironmentValue(kComspecVariable);
    OsSetEnvironment(kComspecVariable, nullptr);
    DisarmFault();
    OsForgetLooks();
  }

  void TearDown() override {
    DisarmFault();
    OsSetEnvironment(kComspecVariable, saved_comspec_ ? saved_comspec_->c_str() : nullptr);
    std::filesystem::current_path(old_cwd_);
    scratch_.reset();
  }

  const std::string& dir() const { return dir_; }

 private:
  std::filesystem::path old_cwd_;
  std::optional<ScratchDirectory> scratch_;
  std::string dir_;
  std::optional<std::string> saved_comspec_;
};

}  // namespace dlcount

#endif  // DLCOUNT_TESTING_TEST_DIR_H_
