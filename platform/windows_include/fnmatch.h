// fnmatch() for the wildcard delete on Windows: * and ? only, as the
// wildcard delete uses it (no flags); a backslash makes the next
// character itself.
#ifndef DLCOUNT_PLATFORM_WINDOWS_INCLUDE_FNMATCH_H_
#define DLCOUNT_PLATFORM_WINDOWS_INCLUDE_FNMATCH_H_

#define FNM_NOMATCH 1

inline int fnmatch(const char* pattern, const char* name, int) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '\\' && pattern[1] != '\0' && pattern[1] == *name) {
      pattern += 2;
      ++name;
    } else if (*pattern == '?' || (*pattern != '\\' && *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return FNM_NOMATCH;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0' ? 0 : FNM_NOMATCH;
}

#endif  // DLCOUNT_PLATFORM_WINDOWS_INCLUDE_FNMATCH_H_
