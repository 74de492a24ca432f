// End to end: the board goes on while the run works. Its readers see a
// listing whole, old or new; its writers append to the log meanwhile, and
// these tests tell what becomes of what they append.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;

// Appends as a board appends a record: open, one write, close.
void AppendRecord(const fs::path& log, const std::string& record) {
  int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string line = record + "\r\n";
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
}

std::string ReadWhole(const fs::path& path, bool* found) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *found = fd >= 0;
  std::string bytes;
  if (fd < 0) return bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

// A reader that opens, reads and closes the listing in a loop while three
// runs replace it: every read finds one of the four versions, whole.
TEST(BoardInUse, ReaderSeesTheWholeOldOrTheWholeNewListing) {
  Board board;
  std::vector<std::string> lines = {"A listing the board reads all the time"};
  for (int i = 0; i < 20000; ++i) lines.push_back(Entry("F" + std::to_string(i % 500) + ".ZIP"));
  board.Write("DIR1", CrLf(lines));
  board.Write("DL.CFG", CrLf({"1", "DL.LOG", "", "DL.ARC", "DIR1"}));
  std::vector<std::string> log;
  for (int i = 0; i < 50; ++i) log.push_back(Download("F" + std::to_string(i) + ".ZIP"));

  std::atomic<bool> done{false};
  std::map<size_t, int> seen;  // hash of the bytes -> reads
  int missing = 0;
  std::thread reader([&] {
    const fs::path path = board.Path("DIR1");
    while (!done.load()) {
      bool found = false;
      std::string bytes = ReadWhole(path, &found);
      if (!found) {
        ++missing;
        continue;
      }
      ++seen[std::hash<std::string>()(bytes)];
    }
  });
  std::map<size_t, int> version_of;
  version_of[std::hash<std::string>()(board.Read("DIR1"))] = 0;
  for (int run = 1; run <= 3; ++run) {
    board.Write("DL.LOG", CrLf(log));
    RunResult result = board.Dlcount("DL.CFG");
    EXPECT_EQ(result.status, 0) << result.err;
    version_of[std::hash<std::string>()(board.Read("DIR1"))] = run;
  }
  done = true;
  reader.join();
  ASSERT_EQ(version_of.size(), 4u);
  EXPECT_EQ(missing, 0) << "the listing was missing for a reader";
  int reads = 0;
  std::set<int> versions;
  for (const auto& [hash, count] : seen) {
    reads += count;
    auto version = version_of.find(hash);
    if (version == version_of.end()) {
      ADD_FAILURE() << count << " reads saw a listing that is neither old nor new";
    } else {
      versions.insert(version->second);
    }
  }
  // The reader really raced the replacing.
  EXPECT_GE(versions.size(), 2u);
  std::printf("%d reads of a listing being replaced, %zu versions seen, none mixed\n", reads,
              versions.size());
}

// Splits CR LF lines.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "a record cut short";
  return lines;
}

// Another process appends records to the log, one by one, for the whole
// run. The scan counts those it meets; the archive command takes the log as
// it finds it; what comes after the log delete command starts a new log.
// Every record appended is whole wherever it lands; only those appended
// after the archive command's last read and before the log delete command
// can be lost.
TEST(BoardInUse, RecordsAppendedWhileTheRunWorks) {
  Board board;
  std::vector<std::string> log;
  for (int i = 0; i < 200000; ++i) log.push_back(Download("F" + std::to_string(i % 900) + ".ZIP"));
  const std::string old_log = CrLf(log);
  board.Write("DL.LOG", old_log);
  board.Write("DL.ARC", "");
  board.Write("DIR1", CrLf({Entry("LATE.ZIP")}));
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));

  std::atomic<bool> done{false};
  std::vector<std::string> appended;
  std::thread writer([&] {
    const fs::path path = board.Path("DL.LOG");
    // Slower than any scan, even under the sanitizers, so that the scan
    // meets the end while the writer goes on.
    for (int i = 0; !done.load() && i < 1000000; ++i) {
      appended.push_back("(D),1,2,LATE" + std::to_string(i) + ",LATE.ZIP,6,7,OK");
      AppendRecord(path, appended.back());
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  RunResult run = board.Dlcount("DL.CFG");
  done = true;
  writer.join();
  if (run.status != 0) {
    // The scan met a record still being written and took its end for the
    // log's end: a record cut short stops the run, and nothing is touched.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read download log"), std::string::npos) << run.err;
    std::string all = old_log;
    for (const std::string& record : appended) all += record + "\r\n";
    EXPECT_EQ(board.Read("DL.LOG"), all);
    EXPECT_EQ(board.Read("DL.ARC"), "");
    return;
  }

  std::string archive = board.Read("DL.ARC");
  ASSERT_EQ(archive.compare(0, old_log.size(), old_log), 0) << "the log is not archived whole";
  std::vector<std::string> archived = Lines(archive.substr(old_log.size()));
  std::vector<std::string> new_log;
  if (board.Exists("DL.LOG")) new_log = Lines(board.Read("DL.LOG"));
  // In order: archived records, then perhaps lost ones, then the new log.
  ASSERT_LE(archived.size() + new_log.size(), appended.size());
  for (size_t i = 0; i < archived.size(); ++i) ASSERT_EQ(archived[i], appended[i]) << i;
  const size_t lost = appended.size() - archived.size() - new_log.size();
  for (size_t i = 0; i < new_log.size(); ++i) {
    ASSERT_EQ(new_log[i], appended[archived.size() + lost + i]) << i;
  }
  // The download line counts what the scan met: never more than was archived.
  std::string listing = board.Read("DIR1");
  size_t at = listing.find("@X0F ");
  ASSERT_NE(at, std::string::npos);
  long counted = std::stol(listing.substr(at + 5));
  EXPECT_LE(counted, static_cast<long>(archived.size()));
  std::printf(
      "records appended while the run worked: %zu; counted by the scan %ld; archived but "
      "not counted %ld; lost between the archive and the log delete %zu; in the new log "
      "%zu\n",
      appended.size(), counted, static_cast<long>(archived.size()) - counted, lost, new_log.size());
}

// The same windows, each hit for certain: the command interpreter is a
// script that appends one record before it runs the archive command and one
// before it runs the log delete command.
TEST(BoardInUse, RecordsAppendedBetweenTheScanAndTheLogDelete) {
  Board board;
  const std::string old_log = CrLf({Download("A.ZIP")});
  board.Write("DL.LOG", old_log);
  board.Write("DL.ARC", "");
  board.Write("DIR1", CrLf({Entry("A.ZIP"), Entry("AFTER.ZIP"), Entry("BETWEEN.ZIP")}));
  board.Write("DL.CFG", CrLf({"0", "DL.LOG", "", "DL.ARC", "DIR1"}));
  const std::string after_scan = Download("AFTER.ZIP");
  const std::string before_delete = Download("BETWEEN.ZIP");
  board.Write("SHELL",
              "#!/bin/sh\n"
              "case \"$2\" in\n"
              "  COPY*) printf '%s\\r\\n' '" +
                  after_scan +
                  "' >> DL.LOG ;;\n"
                  "  'del DL.LOG') printf '%s\\r\\n' '" +
                  before_delete +
                  "' >> DL.LOG ;;\n"
                  "esac\n"
                  "exec " DLCMD_BIN " \"$@\"\n");
  fs::permissions(board.Path("SHELL"), fs::perms::owner_all);
  RunResult run = board.Dlcount("DL.CFG", {{"DLCOUNT_COMSPEC", board.Path("SHELL").string()}});
  ASSERT_EQ(run.status, 0) << run.err;
  // Appended after the scan and before the archive command: archived, but
  // not counted (the scan had ended).
  EXPECT_EQ(board.Read("DIR1"), CrLf({Entry("A.ZIP"), DownloadLine("1"), Entry("AFTER.ZIP"),
                                      DownloadLine("0"), Entry("BETWEEN.ZIP"), DownloadLine("0")}));
  // Appended after the archive command and before the log delete command:
  // neither archived nor left in a log. This window stays open as long as
  // the log is deleted by name after it was copied.
  EXPECT_EQ(board.Read("DL.ARC"), old_log + CrLf({after_scan}));
  EXPECT_FALSE(board.Exists("DL.LOG"));
}

}  // namespace
}  // namespace dlcount::testing
