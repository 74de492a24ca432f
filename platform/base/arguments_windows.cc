/*
 * Takes the arguments from the wide command line, or from main's argv when that cannot be split,
 * and looks up environment values by their widened name.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>

#include "platform/base/arguments.h"
#include "platform/base/os_calls.h"
#include "platform/base/os_host.h"

namespace dlcount {

ProgramArguments::ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) arguments_.push_back(NarrowCp437(wide[i]));
    LocalFree(wide);
  } else {
    arguments_.assign(argv, argv + argc);
  }
  // Only once the list is complete: a growing vector could move the strings the pointers lead
  // into.
  PointAtArguments();
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const wchar_t* value = _wgetenv(WidenCp437(name).c_str());
  if (value == nullptr) return std::nullopt;
  return NarrowCp437(value);
}

}  // namespace dlcount
