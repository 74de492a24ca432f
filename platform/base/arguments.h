// The program's arguments and environment values in the platform's narrow
// names. On POSIX they are the bytes given. On Windows they come from the
// wide command line and environment, each as code page 437 bytes, the bytes
// every narrow name stands for there; a character that page lacks becomes
// '?', which no file name has.
#ifndef DLCOUNT_PLATFORM_BASE_ARGUMENTS_H_
#define DLCOUNT_PLATFORM_BASE_ARGUMENTS_H_

#include <optional>
#include <string>
#include <vector>

namespace dlcount {

class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  int argc() const { return static_cast<int>(arguments_.size()); }
  // Null-terminated, as main's; the strings stay while this lives.
  char** argv() { return pointers_.data(); }

 private:
  void PointAtArguments() {
    for (std::string& argument : arguments_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
  }

  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;
};

// The value of the environment variable `name`; nullopt when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_ARGUMENTS_H_
