/*
 * Runs the file classes against real files in a temporary directory and compares bytes and exact
 * failure texts. The first tests cover buffering, the write on destruction, and short reads up to
 * the end of a file. The digest test compares piecewise reading with a digest of the whole. The
 * last two provoke failures, first with bad names and then with faults armed for one kind of
 * operation at a time.
 */
#include "platform/files/files.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "platform/base/failure.h"
#include "platform/base/fault.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class FilesTest : public TempDirTest {};

TEST_F(FilesTest, OutputFileWritesEveryByteAcrossItsBuffer) {
  WriteFile("OUT.TXT", std::string(300000, 'x'));  // emptied by Create
  std::string expected;
  OutputFile out = OutputFile::Create("out.txt", "bulletin");
  for (int i = 0; i < 5000; ++i) {
    std::string piece(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
    // One piece of 150,000 bytes is more than two full buffers of 65,536, so a single Write has to
    // flush more than once. The other pieces run from 0 to 96 bytes and so include empty writes.
    if (i == 2500) piece = std::string(150000, '\xDB');
    out.Write(piece);
    expected += piece;
  }
  out.Close();
  EXPECT_EQ(ReadFile("OUT.TXT"), expected);
  EXPECT_EQ(List(), std::vector<std::string>{"OUT.TXT"});
}

TEST_F(FilesTest, UnwindingWritesWhatIsBuffered) {
  {
    // Left without Close(), so the text can reach the file only through the destructor.
    OutputFile out = OutputFile::Create("WORK.D$$", "working copy");
    out.Write("half a listing");
  }
  EXPECT_EQ(ReadFile("WORK.D$$"), "half a listing");
}

TEST_F(FilesTest, InputFileReadsAndMeasures) {
  WriteFile("DL.LOG", "abcdef");
  // The drive prefix and the lower case must still lead to DL.LOG in the test directory.
  InputFile in = InputFile::Open("C:dl.log", "download log");
  EXPECT_EQ(in.Length(), 6);
  char buffer[4];
  EXPECT_EQ(in.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Only two of the six bytes are left, so a short count comes back first, and 0 only on the next
  // call.
  EXPECT_EQ(in.Read(buffer, 4), 2u);
  EXPECT_EQ(in.Read(buffer, 4), 0u);
  in.Close();
}

// The digest of the reads is the same whether the bytes were held until it
// was asked for or passed on once they grew past what is held, and asking
// twice, or before the last read, changes nothing.
TEST(DigestOfReadsTest, EqualsTheDigestOfEveryByteReadAtAnySize) {
  // The sizes sit on both sides of the holding limit: exactly 1 MiB is still held, and one byte
  // more switches to streaming.
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{1} << 20, (size_t{1} << 20) + 1, size_t{3} << 20}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 977);
    DigestOfReads reads;
    for (size_t at = 0; at < size;) {
      const size_t piece = std::min<size_t>(size - at, 40000 + at % 30011);
      reads.BytesRead(static_cast<int64_t>(at), std::string_view(bytes).substr(at, piece));
      at += piece;
      // True once for each size above 0, at the piece that crosses the middle. With 1 MiB the
      // bytes are still held at that point; with 3 MiB they are already being streamed.
      if (at > size / 2 && at - piece <= size / 2) (void)reads.Digest();
    }
    EXPECT_EQ(reads.Digest(), Sha256::Of(bytes)) << size;
    EXPECT_EQ(reads.Digest(), Sha256::Of(bytes)) << size;
  }
}

TEST_F(FilesTest, FailuresNameTheFileAsGivenAndTheReason) {
  EXPECT_EQ(FailureText([] { InputFile::Open("C:\\BBS\\DL.LOG", "download log"); }),
            "cannot open download log C:\\BBS\\DL.LOG: No such file or directory");
  EXPECT_EQ(FailureText([] { OutputFile::Create("DIR1.LST.d$$", "working copy"); }),
            "cannot create working copy DIR1.LST.d$$: not a valid short file name");
  EXPECT_EQ(FailureText([] { OutputFile::Create("NODIR\\BULL.TXT", "bulletin"); }),
            "cannot create bulletin NODIR\\BULL.TXT: No such file or directory");
  // With an empty name the message ends after the role and has no gap where the name would stand.
  EXPECT_EQ(FailureText([] { InputFile::Open("", "listing"); }),
            "cannot open listing: empty file name");
}

TEST_F(FilesTest, InjectedFaultsFailTheOperationWithTheirErrno) {
  WriteFile("IN.TXT", "data");
  struct Case {
    FileOp op;
    std::function<void()> action;
    const char* text;
  } cases[] = {
      {FileOp::kOpen, [] { InputFile::Open("IN.TXT", "listing"); },
       "cannot open listing IN.TXT: Permission denied"},
      {FileOp::kRead,
       [] {
         char b[8];
         InputFile::Open("IN.TXT", "listing").Read(b, 8);
       },
       "cannot read listing IN.TXT: Permission denied"},
      {FileOp::kClose, [] { InputFile::Open("IN.TXT", "listing").Close(); },
       "cannot close listing IN.TXT: Permission denied"},
      {FileOp::kWrite,
       [] {
         OutputFile out = OutputFile::Create("OUT.TXT", "bulletin");
         // One byte only fills the buffer, so the armed write fault strikes in Close(). The failed
         // flush drops the byte, and the destructor does not write it again.
         out.Write("x");
         out.Close();
       },
       "cannot write bulletin OUT.TXT: Permission denied"},
      {FileOp::kClose, [] { OutputFile::Create("OUT.TXT", "bulletin").Close(); },
       "cannot close bulletin OUT.TXT: Permission denied"},
      {FileOp::kWrite,
       [] {
         RecordFile file = RecordFile::Open("NAMES.DAT", "tally file");
         file.WriteAt(0, "x");
         file.Close();  // gathered bytes are written by then
       },
       "cannot write tally file NAMES.DAT: Permission denied"},
      {FileOp::kRead,
       [] {
         char b[12];
         RecordFile::Open("NAMES.DAT", "tally file").ReadAt(0, b, 12);
       },
       "cannot read tally file NAMES.DAT: Permission denied"},
      {FileOp::kFlush, [] { FileSystemSync().Add("IN.TXT", "listing"); },
       "cannot write listing IN.TXT: Permission denied"},
      // A file that cannot be opened is reached through its directory.
      {FileOp::kOpen, [] { FileSystemSync().Add("IN.TXT", "listing"); }, ""},
      {FileOp::kDelete,
       [] {
         // Puts a file in the way, since CreateNew removes something only after its exclusive open
         // has found the name taken.
         WriteFile("OUT.D$$", "left by a stopped run");
         OutputFile::CreateNew("OUT.D$$", "working copy");
       },
       "cannot create working copy OUT.D$$: Permission denied"},
  };
  for (const Case& c : cases) {
    // Each case uses the same errno, so the expected texts differ only in the operation, the role
    // and the file.
    ArmFault(c.op, 1, EACCES);
    EXPECT_EQ(FailureText(c.action), c.text);
    // Keeps a fault that the action did not use up from striking in the next case.
    DisarmFault();
  }
}

}  // namespace
}  // namespace dlcount
