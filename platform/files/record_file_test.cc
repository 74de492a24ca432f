/*
 * Runs RecordFile on files in a test directory, writing 12-byte records at offsets of 12 * k and
 * comparing what comes back through ReadAt or from the finished file. The cases turn on what must
 * survive: bytes left by an earlier run, records still gathered in memory, and the old content of
 * a file that refuses writing. Each RecordFile is closed or destroyed before its file is looked at
 * from outside, since until then its last records may not be there.
 */
#include "platform/files/record_file.h"

#include <cerrno>

#include "gtest/gtest.h"
#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "platform/files/wildcard_delete.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class RecordFileTest : public TempDirTest {};

TEST_F(RecordFileTest, NeverTruncatesAndReadsShortAtTheEnd) {
  std::string old_run(480, 'o');  // 40 records left by an aborted run
  WriteFile("NAMES.DAT", old_run);
  RecordFile tally = RecordFile::Open("names.DAT", "tally file");
  tally.WriteAt(0, "FOO.ZIP     ");
  tally.WriteAt(12, "LONGFILENAME");
  char buffer[12];
  EXPECT_EQ(tally.ReadAt(12, buffer, 12), 12u);
  EXPECT_EQ(std::string(buffer, 12), "LONGFILENAME");
  // Six bytes lie between 474 and the end at 480, so a read of 12 gives 6; at the end or beyond it
  // a read gives 0 and is no failure.
  EXPECT_EQ(tally.ReadAt(474, buffer, 12), 6u);
  EXPECT_EQ(tally.ReadAt(480, buffer, 12), 0u);
  EXPECT_EQ(tally.ReadAt(6000, buffer, 12), 0u);
  tally.Close();
  EXPECT_EQ(ReadFile("NAMES.DAT"), "FOO.ZIP     LONGFILENAME" + old_run.substr(24));
}

// Gathered records reach the file before a read, when a stop unwinds and at
// Close, whatever order the writes come in.
TEST_F(RecordFileTest, WritesGatheredRecordsBeforeEveryStepThatCouldSeeThem) {
  // What the file must hold, kept in step by `write` so that rewritten and appended records are
  // compared alike.
  std::string expected;
  auto write = [&](RecordFile& file, int64_t k, std::string record) {
    record.resize(12, ' ');
    file.WriteAt(12 * k, record);
    if (expected.size() < static_cast<size_t>(12 * (k + 1))) expected.resize(12 * (k + 1), '\0');
    expected.replace(12 * k, 12, record);
  };
  {
    RecordFile tally = RecordFile::Open("NAMES.DAT", "tally file");
    // A reservation of 65536 bytes holds 5461 whole records; the next would end at 65544, so it
    // forces the gathered ones out and starts another.
    for (int k = 0; k < 7000; ++k) write(tally, k, "R" + std::to_string(k));  // over 64 KiB
    char buffer[12];
    ASSERT_EQ(tally.ReadAt(12 * 6999, buffer, 12), 12u);
    EXPECT_EQ(std::string(buffer, 12), expected.substr(12 * 6999));
    write(tally, 7000, "AFTER READ");
    write(tally, 0, "REWRITTEN");  // not where the last write ended
    write(tally, 1, "FOLLOWS");
    // Unwinding without Close, as a stop does.
  }
  EXPECT_EQ(ReadFile("NAMES.DAT"), expected);
  RecordFile tally = RecordFile::Open("NAMES.DAT", "tally file");
  write(tally, 7001, "LAST");
  tally.Close();
  EXPECT_EQ(ReadFile("NAMES.DAT"), expected);
}

TEST_F(RecordFileTest, IsCreatedWhenMissing) {
  RecordFile::Open("names.DAT", "tally file").Close();
  EXPECT_EQ(ReadFile("names.DAT"), "");
}

TEST_F(RecordFileTest, WriteProtectedRecordFileFailsAtTheFirstWrite) {
  WriteFile("NAMES.DAT", "OLDNAME.ZIP ");
  // Open answers the refusal by opening for reading only and keeps EACCES, which WriteAt throws
  // before it gathers anything; Close then has nothing to write.
  ArmFault(FileOp::kOpen, 1, EACCES);  // as a read-only file would refuse
  RecordFile tally = RecordFile::Open("NAMES.DAT", "tally file");
  char buffer[12];
  EXPECT_EQ(tally.ReadAt(0, buffer, 12), 12u);
  EXPECT_EQ(FailureText([&] { tally.WriteAt(0, "NEW.ZIP     "); }),
            "cannot write tally file NAMES.DAT: Permission denied");
  tally.Close();
  EXPECT_EQ(ReadFile("NAMES.DAT"), "OLDNAME.ZIP ");
}

TEST_F(RecordFileTest, TheTallyFileSpellingsReachOneFile) {
  RecordFile writer = RecordFile::Open("names.DAT", "tally file");
  writer.WriteAt(0, "FOO.ZIP     ");
  writer.Close();
  RecordFile reader = RecordFile::Open("NAMES.DAT", "tally file");
  char buffer[12];
  EXPECT_EQ(reader.ReadAt(0, buffer, 12), 12u);
  reader.Close();
  EXPECT_TRUE(FileExists("Names.Dat"));
  // One file deleted and an empty directory show that the two spellings did not make two files.
  EXPECT_EQ(DeleteFiles("NAMES.DAT", "tally file"), 1);
  EXPECT_EQ(List(), std::vector<std::string>{});
}

}  // namespace
}  // namespace dlcount
