// The interpreter as a program of its own on Windows, where the console's
// Ctrl+Break is a signal of its own (SIGBREAK) beside Ctrl+C's SIGINT.
#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/arguments.h"
#include "platform/base/os_calls.h"
#include "platform/commands/builtin_commands.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class BuiltinCommandsWindowsTest : public TempDirTest {};

// Ctrl+Break in the middle of COPY A+B A cuts A back to its old length
// before the program ends, as Ctrl+C does.
TEST_F(BuiltinCommandsWindowsTest, CtrlBreakTakesBackAnAppendInProgress) {
  WriteFile("A", "old\r\n");
  WriteFile("B", "new\r\n");
  // The statement runs in a process of its own, which runs this test afresh
  // up to it in a scratch directory of its own: it is told this one's.
  if (!EnvironmentValue("DLCOUNT_TEST_APPEND_DIR")) {
    OsSetEnvironment("DLCOUNT_TEST_APPEND_DIR", dir().c_str());
  }
  EXPECT_EXIT(
      {
        std::filesystem::current_path(*EnvironmentValue("DLCOUNT_TEST_APPEND_DIR"));
        OsSetEnvironment("DLCOUNT_TEST_HOLD_APPEND", "HOLD");
        TakeBackAppendsOnStopSignals();
        std::thread copy([] { RunBuiltinCommand("COPY A+B A"); });
        while (GetFileAttributesW(L"HOLD.waiting") == INVALID_FILE_ATTRIBUTES) Sleep(10);
        std::fputs("held\n", stderr);
        std::raise(SIGBREAK);
        copy.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "held");
  OsSetEnvironment("DLCOUNT_TEST_APPEND_DIR", nullptr);
  EXPECT_EQ(ReadFile("A"), "old\r\n");
}

}  // namespace
}  // namespace dlcount
