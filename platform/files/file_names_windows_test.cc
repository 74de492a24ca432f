// File names on Windows: the names as Windows spells them.
#include <gtest/gtest.h>

#include <string>

#include "platform/files/file_names.h"

namespace dlcount {
namespace {

// Names as Windows spells them: the drive and `\` kept, the case left to
// Windows, directories split at either separator.
TEST(HostNamesTest, DriveAndBackslashesAsWritten) {
  struct Case {
    const char* name;
    const char* host;
    const char* directory;
  } cases[] = {
      {"C:\\BBS\\DL.LOG", "C:\\BBS\\DL.LOG", "C:\\BBS"},
      {"C:/BBS/dl.log", "C:\\BBS\\dl.log", "C:\\BBS"},
      {"C:\\DL.LOG", "C:\\DL.LOG", "C:\\"},
      {"\\BBS\\DL.LOG", "\\BBS\\DL.LOG", "\\BBS"},
      {"C:DL.LOG", "DL.LOG", "."},
      {"FILES\\DIR1", "FILES\\DIR1", "FILES"},
      {"C:", ".", "."},
  };
  for (const Case& c : cases) {
    std::string host, reason;
    ASSERT_TRUE(ResolveName(c.name, NameUse::kRead, &host, &reason)) << c.name;
    EXPECT_EQ(host, c.host) << c.name;
    EXPECT_EQ(HostDirectoryOf(host), c.directory) << c.name;
  }
}

}  // namespace
}  // namespace dlcount
