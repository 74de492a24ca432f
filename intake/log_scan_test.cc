/*
 * Runs the log scan against small logs written to disk and checks what it leaves behind: the
 * screen events, the bytes of the tally file and the counts returned. A test writes DL.LOG, calls
 * the fixture's Scan, which records events and counts, and then reads NAMES.DAT back. The log must
 * be written before Scan, because the scan opens it first and throws when it is missing.
 * DecideLogRecord is also tested directly, without files.
 */
#include "intake/log_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "intake/tally_file.h"
#include "platform/base/failure.h"
#include "testing/recording_screen.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh current directory, where the tally file lives.
class LogScanTest : public TempDirTest {
 protected:
  void WriteLog(const std::string& bytes) { WriteFile("DL.LOG", bytes); }
  // A missing tally reads as an empty one here, so a test that cares about the difference has to
  // ask fs::exists.
  std::string Tally() { return ReadFile("NAMES.DAT").value_or(""); }
  // Runs the scan; returns the events raised.
  std::vector<std::string> Scan() {
    // Some tests scan more than once; without the clear, events of an earlier scan would stand
    // before the new ones.
    screen_.events.clear();
    // When the scan throws, counted_ keeps the values of the scan before.
    counted_ = ScanDownloadLog("DL.LOG", screen_);
    return screen_.events;
  }

  LogScanResult counted_;
  RecordingScreen screen_;
};

// The records are 25, 26 and 25 bytes, 76 in all. Each ends inside the first 128-byte block, so
// the remaining figure is 76 - 128 = -52 all three times.
TEST_F(LogScanTest, RoadOfOneRun) {
  WriteLog("(U),1,2,3,NEW.ZIP,6,7,8\r\n(D),1,2,3,MAIL.QWK,6,7,8\r\n(D),1,2,3,FOO.ZIP,6,7,8\r\n");
  std::vector<std::string> expected = {
      "LogScanHeader(DL.LOG)",  "UploadSkipped()",      "ByteCounters(76|-52)",
      "NameExcluded(MAIL.QWK)", "ByteCounters(76|-52)", "DownloadFound()",
      "ReadingLine(FOO.ZIP)",   "DownloadsLine(1)",     "ByteCounters(76|-52)",
  };
  EXPECT_EQ(Scan(), expected);
  EXPECT_EQ(Tally(), TallyField("FOO.ZIP"));
  EXPECT_EQ(counted_.downloads_counted, 1);
  EXPECT_EQ(counted_.tally_record_count, 1);
  EXPECT_EQ(counted_.uploads_skipped, 1);
  EXPECT_EQ(counted_.names_excluded, 1);
}

// The upload marker is compared first and exactly, so "(u)" counts as a download. Names are judged
// by their last three characters after trailing blanks are trimmed: SHEET.WKS ends in "WKS", which
// contains "WK", while QWK.ZIP ends in "ZIP" and is counted.
TEST_F(LogScanTest, DecisionTable) {
  struct Case {
    const char* field1;
    const char* name;
    LogDecision decision;
  };
  const Case cases[] = {
      {"(U)", "A.ZIP", LogDecision::kUpload},
      {"(u)", "A.ZIP", LogDecision::kCountedDownload},
      {"", "A.ZIP", LogDecision::kCountedDownload},
      {"(D)", "MAIL.QWK", LogDecision::kExcludedName},
      {"(D)", "SHEET.WKS", LogDecision::kExcludedName},
      {"(D)", "CHAT.CAP", LogDecision::kExcludedName},
      {"(D)", "LOGCAP", LogDecision::kExcludedName},
      {"(D)", "LOGCAP  ", LogDecision::kExcludedName},
      {"(D)", "chat.cap", LogDecision::kCountedDownload},
      {"(D)", "MAIL.REP", LogDecision::kCountedDownload},
      {"(D)", "QWK.ZIP", LogDecision::kCountedDownload},
      {"(D)", "A", LogDecision::kCountedDownload},
      {"(D)", "", LogDecision::kCountedDownload},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideLogRecord(c.field1, c.name), c.decision) << c.field1 << " " << c.name;
  }
}

TEST_F(LogScanTest, RemainingBytesMoveIn128ByteBlocks) {
  // Ten records of exactly 100 bytes each.
  std::string log;
  for (int i = 0; i < 10; ++i) {
    std::string record = "(D),1,2,3,F" + std::to_string(i) + ".ZIP,6,7,";
    // The padding leaves room for the two line end bytes, which count toward the 100.
    record += std::string(100 - record.size() - 2, 'x') + "\r\n";
    log += record;
  }
  ASSERT_EQ(log.size(), 1000u);
  WriteLog(log);
  std::vector<std::string> remaining;
  for (const std::string& event : Scan()) {
    if (event.rfind("ByteCounters(", 0) == 0) remaining.push_back(event);
  }
  std::vector<std::string> expected;
  // Blocks are rounded up: 400 bytes take 4 blocks and 500 still take 4, so 1000 - 512 = 488
  // appears twice; 900 and 1000 both take 8, giving -24.
  for (int r : {872, 744, 616, 488, 488, 360, 232, 104, -24, -24}) {
    expected.push_back("ByteCounters(1000|" + std::to_string(r) + ")");
  }
  EXPECT_EQ(remaining, expected);
}

TEST_F(LogScanTest, RecordsAreFieldsNotLines) {
  WriteLog("(D),1,2,3\r\nFILE.ZIP,6,7,8\r\n(D),1,2,3,A.ZIP,6,7,8,X\r\n(D),1,2,B.ZIP,5,6,7\r\n");
  Scan();
  // The ninth field X becomes field 1 of the next record.
  EXPECT_EQ(Tally(), TallyField("FILE.ZIP") + TallyField("A.ZIP") + TallyField("B.ZIP"));
}

TEST_F(LogScanTest, NamesAreCutOrFilledTo12Bytes) {
  WriteLog(
      "(D),1,2,3,LONGFILENAME.ZIP,6,7,8\r\n(D),1,2,3,,6,7,8\r\n(D),1,2,3,\"  Q.ZIP\",6,7,8\r\n");
  std::vector<std::string> events = Scan();
  // The empty name still takes a record, of 12 blanks, and the quoted name keeps its leading
  // blanks.
  EXPECT_EQ(Tally(), "LONGFILENAME" + std::string(12, ' ') + "  Q.ZIP     ");
  EXPECT_EQ(events[2], "ReadingLine(LONGFILENAME.ZIP)");
}

TEST_F(LogScanTest, StaleTallyIsOverwrittenFromRecordOne) {
  std::string stale;
  for (int i = 0; i < 40; ++i) stale += TallyField("OLD" + std::to_string(i));
  std::ofstream("NAMES.DAT", std::ios::binary) << stale;
  std::string log;
  for (int i = 0; i < 25; ++i) log += "(D),1,2,3,NEW" + std::to_string(i) + ",6,7,8\r\n";
  WriteLog(log);
  Scan();
  std::string tally = Tally();
  ASSERT_EQ(tally.size(), 480u);
  EXPECT_EQ(tally.substr(0, 12), TallyField("NEW0"));
  EXPECT_EQ(tally.substr(24 * 12, 12), TallyField("NEW24"));
  // The file is opened without truncation, so 25 new records leave old records 26 to 40 in place.
  // Readers must go by the returned record count, not the file size.
  EXPECT_EQ(tally.substr(25 * 12), stale.substr(25 * 12));
}

TEST_F(LogScanTest, CtrlZEndsTheLogButTotalBytesCountsEverything) {
  WriteLog("(D),1,2,3,A.ZIP,6,7,8\r\n\x1a(D),1,2,3,B.ZIP,6,7,8\r\n");
  std::vector<std::string> events = Scan();
  EXPECT_EQ(Tally(), TallyField("A.ZIP"));
  // The total is the whole file, 23 + 1 + 23 = 47 bytes, though only the first record is read: 47
  // - 128 = -81.
  EXPECT_EQ(events.back(), "ByteCounters(47|-81)");
}

TEST_F(LogScanTest, EmptyLogIsNoFailure) {
  for (const char* log : {"",
                          "\x1a"
                          "(D),1,2,3,A.ZIP,6,7,8\r\n"}) {
    WriteLog(log);
    EXPECT_EQ(Scan(), std::vector<std::string>{"LogScanHeader(DL.LOG)"});
    EXPECT_TRUE(fs::exists("NAMES.DAT"));
    EXPECT_EQ(Tally(), "");
  }
}

TEST_F(LogScanTest, ShortRecordsAndTrailingBlankLinesFail) {
  for (const char* log : {"(D),1,2,3,A.ZIP,6,7\r\n", "(D),1,2,3,A.ZIP,6,7,8\r\n\r\n",
                          "(D),1,2,3,A.ZIP,6,7,8\r\n   \r\n", "(D),1,2,3,A.ZIP,6,7,8\r\n  ",
                          "(D),1,2,3,A.ZIP,6,7,"}) {
    fs::remove("NAMES.DAT");
    WriteLog(log);
    EXPECT_THROW(Scan(), Failure) << log;
  }
  // The record before the failure stays in the tally.
  WriteLog("(D),1,2,3,A.ZIP,6,7,8\r\n(D),1,2");
  // The loop's last log fails within its first record, before anything is written, so the A.ZIP
  // found below comes from this scan.
  EXPECT_THROW(Scan(), Failure);
  EXPECT_EQ(Tally(), TallyField("A.ZIP"));
}

TEST_F(LogScanTest, LastRecordMayEndWithoutLineEnd) {
  WriteLog("(D),1,2,3,A.ZIP,6,7,8");
  Scan();
  EXPECT_EQ(Tally(), TallyField("A.ZIP"));
}

TEST_F(LogScanTest, MissingLogFailsBeforeTheTallyIsOpened) {
  try {
    Scan();
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot open download log DL.LOG: No such file or directory");
  }
  // The log is opened before the tally, so a missing log creates no tally file.
  EXPECT_FALSE(fs::exists("NAMES.DAT"));
}

}  // namespace
}  // namespace dlcount
