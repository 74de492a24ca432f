// The undo journal's playback, row by row: a run's journal written through
// the journal's own calls up to a chosen instant, the run then dropped as a
// killed one would be (its lock released, its journal left), the board
// perhaps changed meanwhile, and the next run's playback checked against
// its report and the files it leaves.
#include "platform/journal/undo_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace dlcount {
namespace {

using Files = std::map<std::string, std::string>;

const Files kBoard = {{"DIR1", "old one\r\n"},
                      {"DIR2", "old two\r\n"},
                      {"DL.LOG", "log\r\n"},
                      {"DL.ARC", "archive\r\n"}};

// The files of the current directory but the journal.
Files BoardNow() {
  Files files;
  for (const std::string& name : TempDirTest::List()) {
    if (name != kJournalName) files[name] = TempDirTest::ReadFile(name).value_or("");
  }
  return files;
}

Files With(Files files, const Files& changes) {
  for (const auto& [name, bytes] : changes) {
    if (bytes == "-") {
      files.erase(name);
    } else {
      files[name] = bytes;
    }
  }
  return files;
}

// A run's steps on the journal, as the replace service takes them.
struct KilledRun {
  UndoJournal& journal;

  void Plan(bool with_bulletin = false) {
    journal.WillMake("NAMES.DAT");
    for (const char* listing : {"DIR1", "DIR2"}) {
      journal.WillReplace(listing, std::string(listing) + ".o$$");
      journal.WillMake(std::string(listing) + ".d$$");
    }
    if (with_bulletin) journal.WillReplace("BULL.BBS", "BULL.c$$");
    journal.WillAppend("DL.ARC");
  }
  void Scanned() {
    TempDirTest::WriteFile("NAMES.DAT", "A.ZIP       ");
    journal.CommittedWhenGone("DL.LOG", 1);
    journal.Sync();
  }
  void Replace(const std::string& name, const std::string& bytes) {
    journal.KeepOld(name, KeepOldAs::kSecondName);
    TempDirTest::WriteFile("NEW.TMP", bytes);
    // As the copy replaces a file on every host (std::rename does not on
    // Windows).
    std::filesystem::rename("NEW.TMP", name);
    journal.Replaced(name);
  }
  void Archive() { TempDirTest::WriteFile("DL.ARC", kBoard.at("DL.ARC") + kBoard.at("DL.LOG")); }
  void DeleteLog() { ASSERT_EQ(std::remove("DL.LOG"), 0); }
};

// What the playback must report.
struct Expected {
  bool found = false;
  bool rolled_forward = false;
  int restored = 0;
  std::vector<std::string> changed_since = {};
};

struct Row {
  const char* name;
  std::function<void(KilledRun&)> run;  // up to the kill
  std::function<void()> meanwhile;      // before the next run
  Expected expected;                    // found, rolled_forward, restored, changed_since
  Files board_after;                    // changes against kBoard; "-": gone
  bool counted_kept = false;            // the journal stays, telling of counts
};

const Files kDone = {{"DIR1", "new one\r\n"},
                     {"DIR2", "new two\r\n"},
                     {"DL.ARC", "archive\r\nlog\r\n"},
                     {"DL.LOG", "-"}};

class UndoJournalPlayback : public TempDirTest {};

TEST_F(UndoJournalPlayback, TakesBackOrFinishesWhatAKilledRunLeft) {
  const Row rows[] = {
      {"killed before the plan was written", [](KilledRun&) {}, nullptr, {}, {}},
      {"killed after the plan: the scratch files go",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         TempDirTest::WriteFile("DIR1.d$$", "half a working copy");
       },
       nullptr,
       {.found = true},
       {}},
      {"killed after a listing was replaced: the old file comes back",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         run.Replace("DIR1", "new one\r\n");
       },
       nullptr,
       {.found = true, .restored = 1},
       {}},
      {"killed between keeping the old file and the replace: the listing stays",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         run.journal.KeepOld("DIR1", KeepOldAs::kSecondName);
       },
       nullptr,
       {.found = true},
       {}},
      {"an old file kept as a copy comes back too",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         run.journal.KeepOld("DIR1", KeepOldAs::kCopy);
         TempDirTest::WriteFile("DIR1", "written in place\r\n");
         run.journal.Replaced("DIR1");
       },
       nullptr,
       {.found = true, .restored = 1},
       {}},
      {"killed after both listings and the archive: all of it comes back",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         run.Replace("DIR1", "new one\r\n");
         run.Replace("DIR2", "new two\r\n");
         run.Archive();
       },
       nullptr,
       {.found = true, .restored = 2},
       {}},
      {"a listing the board changed after the replace is left as it is",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         run.Replace("DIR1", "new one\r\n");
         run.Replace("DIR2", "new two\r\n");
       },
       [] { TempDirTest::WriteFile("DIR2", "new two\r\nuploaded\r\n"); },
       {.found = true, .restored = 1, .changed_since = {"DIR2"}},
       {{"DIR2", "new two\r\nuploaded\r\n"}},
       /*counted_kept=*/true},
      {"a bulletin the run made where there was none is removed",
       [](KilledRun& run) {
         run.Plan(/*with_bulletin=*/true);
         run.Scanned();
         run.Replace("BULL.BBS", "bulletin\r\n");
       },
       nullptr,
       {.found = true, .restored = 1},
       {}},
      {"killed once the log was gone: the run is finished, its old files go",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         run.Replace("DIR1", "new one\r\n");
         run.Replace("DIR2", "new two\r\n");
         run.Archive();
         run.DeleteLog();
       },
       nullptr,
       {.found = true, .rolled_forward = true},
       kDone},
      {"killed after the commit record: the old files go",
       [](KilledRun& run) {
         run.Plan();
         run.Scanned();
         run.Replace("DIR1", "new one\r\n");
         run.Replace("DIR2", "new two\r\n");
         run.Archive();
         run.DeleteLog();
         run.journal.Commit();
       },
       nullptr,
       {.found = true, .rolled_forward = true},
       kDone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : List()) std::remove(name.c_str());
    for (const auto& [name, bytes] : kBoard) WriteFile(name, bytes);
    {
      std::optional<UndoJournal> killed(UndoJournal::Open());
      KilledRun run{*killed};
      row.run(run);
      // Dropped without Finish(): its lock goes, its journal stays.
    }
    if (row.meanwhile) row.meanwhile();
    UndoJournal next = UndoJournal::Open();
    const PlaybackReport report = next.PlayBack({"NAMES.DAT"});
    EXPECT_EQ(report.found, row.expected.found);
    EXPECT_EQ(report.rolled_forward, row.expected.rolled_forward);
    EXPECT_EQ(report.restored, row.expected.restored);
    EXPECT_EQ(report.changed_since, row.expected.changed_since);
    EXPECT_EQ(BoardNow(), With(kBoard, row.board_after));
    EXPECT_EQ(!next.already_counted().empty(), row.counted_kept);
    next.Finish();
    if (report.found) {
      EXPECT_EQ(FileExists(kJournalName), row.counted_kept);
    }
  }
}

// Downloads counted into a listing that could not be taken back stay in
// the journal, night after night, until a run commits.
TEST_F(UndoJournalPlayback, CountsAlreadyMadeOutliveTheNextUndo) {
  for (const auto& [name, bytes] : kBoard) WriteFile(name, bytes);
  {
    UndoJournal killed = UndoJournal::Open();
    KilledRun run{killed};
    run.Plan();
    run.Scanned();
    run.Replace("DIR1", "new one\r\n");
  }
  WriteFile("DIR1", "changed\r\n");
  {
    UndoJournal second = UndoJournal::Open();
    second.PlayBack({"NAMES.DAT"});
    ASSERT_EQ(second.already_counted().size(), 1u);
    EXPECT_EQ(second.already_counted()[0].host_path, "DIR1");
    EXPECT_EQ(second.already_counted()[0].records, 1);
    // This run is stopped and takes itself back.
    KilledRun run{second};
    run.Plan();
    run.Scanned();
    second.Undo();
    EXPECT_EQ(second.already_counted().size(), 1u);
    second.Finish();
  }
  UndoJournal third = UndoJournal::Open();
  const PlaybackReport report = third.PlayBack({"NAMES.DAT"});
  EXPECT_FALSE(report.found);
  ASSERT_EQ(third.already_counted().size(), 1u);
  EXPECT_EQ(third.already_counted()[0].records, 1);
  third.Finish();
}

// A journal whose records name a file that is none of its run's is damaged:
// the playback refuses before it touches anything, for each record kind
// that names a file to act on or to tell of.
TEST_F(UndoJournalPlayback, RefusesARecordNamingAFileNotOfItsRun) {
  struct Row {
    const char* name;
    std::function<void(UndoJournal&)> record;
    const char* named;  // the file the refusal names
  };
  const Row rows[] = {
      {"a scratch file that is another file of the directory",
       [](UndoJournal& journal) { journal.WillMake("VICTIM"); }, "VICTIM"},
      {"a scratch file in another directory",
       [](UndoJournal& journal) { journal.WillMake("OUT/VICTIM.d$$"); }, "OUT/VICTIM.d$$"},
      {"a scratch file that is a board file",
       [](UndoJournal& journal) { journal.WillMake("DIR2"); }, "DIR2"},
      {"a second name in another directory",
       [](UndoJournal& journal) { journal.WillReplace("DIR2", "OUT/DIR2.o$$"); }, "OUT/DIR2.o$$"},
      {"a second name of another form",
       [](UndoJournal& journal) { journal.WillReplace("DIR2", "VICTIM"); }, "VICTIM"},
      {"a kept old file of no planned file",
       [](UndoJournal& journal) { journal.KeepOld("VICTIM", KeepOldAs::kSecondName); }, "VICTIM"},
      {"a replaced file of no planned file",
       [](UndoJournal& journal) { journal.Replaced("OUT/VICTIM"); }, "OUT/VICTIM"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all("OUT");
    for (const std::string& name : List()) std::remove(name.c_str());
    for (const auto& [name, bytes] : kBoard) WriteFile(name, bytes);
    WriteFile("VICTIM", "precious\n");
    MakeDir("OUT");
    WriteFile("OUT/VICTIM", "precious\n");
    WriteFile("OUT/VICTIM.d$$", "precious\n");
    WriteFile("OUT/DIR2.o$$", "precious\n");
    {
      UndoJournal killed = UndoJournal::Open();
      KilledRun run{killed};
      run.Plan();
      run.Scanned();
      run.Replace("DIR1", "new one\r\n");
      try {
        row.record(killed);
        killed.Sync();
      } catch (const Failure&) {
        killed.Sync();  // the record stays, whatever its step did then
      }
    }
    const Files before = BoardNow();
    UndoJournal next = UndoJournal::Open();
    const std::string failure = FailureText([&] { next.PlayBack({"NAMES.DAT"}); });
    EXPECT_EQ(failure, "run journal DLCOUNT.JNL: damaged: a record names " + HostPathOf(row.named) +
                           ", which is none of its run's files; nothing is played back");
    EXPECT_EQ(BoardNow(), before);
    for (const char* name : {"OUT/VICTIM", "OUT/VICTIM.d$$", "OUT/DIR2.o$$"}) {
      EXPECT_EQ(ReadFile(name), "precious\n") << name;
    }
    next.LeaveAsFound();
  }
}

}  // namespace
}  // namespace dlcount
