// The undo journal's playback, row by row: a run's journal written through
// the journal's own calls up to a chosen instant, the run then dropped as a
// killed one would be (its lock released, its journal left), the board or
// the journal perhaps changed meanwhile, and the next run's playback checked
// against its report, or its refusal, and the files it leaves.
#include "platform/journal/undo_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/failure.h"
#include "platform/base/sha256.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const Files kBoard = {{"FILES/DIR1", "old one\r\n"},
                      {"FILES/DIR2", "old two\r\n"},
                      {"DL.LOG", "log\r\n"},
                      {"DL.ARC", "archive\r\n"}};

// The files below the current directory but the journal.
Files BoardNow() {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), ".").generic_string();
    if (name != kJournalName) files[name] = TempDirTest::ReadFile(name).value_or("");
  }
  return files;
}

// `files` with `changes` made; "-" removes a file.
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

void Write(const std::string& name, const std::string& bytes) {
  TempDirTest::WriteFile(name, bytes);
}
void Append(const std::string& name, const std::string& bytes) {
  Write(name, TempDirTest::ReadFile(name).value_or("") + bytes);
}

// A run's steps on the journal, as the replace service takes them.
struct KilledRun {
  UndoJournal& journal;

  void Plan(bool with_bulletin = false, const std::function<void(UndoJournal&)>& more = nullptr) {
    journal.WillMake("NAMES.DAT");
    for (const char* listing : {"FILES\\DIR1", "FILES\\DIR2"}) {
      journal.WillReplace(listing, std::string(listing) + ".o$$");
      journal.WillMake(std::string(listing) + ".d$$");
    }
    if (with_bulletin) journal.WillReplace("BULL.BBS", "BULL.c$$");
    journal.WillAppend("DL.ARC");
    journal.WillMoveLog("DL.LOG", "DL.L$$");
    if (more) more(journal);
    journal.EndPlan();
  }
  void Scan() {
    ASSERT_TRUE(journal.MoveLogAside());
    Write("NAMES.DAT", "A.ZIP       ");
    journal.Scanned(Sha256::Of(kBoard.at("DL.LOG")), 1);
  }
  void PlanAndScan() {
    Plan();
    Scan();
  }
  void Replace(const std::string& name, const std::string& bytes) {
    const std::string host = HostPathOf(name);
    const std::optional<std::string> old = TempDirTest::ReadFile(host);
    const ContentDigest read = Sha256::Of(old.value_or(""));
    journal.KeepOld(name, KeepOldAs::kSecondName, old ? &read : nullptr);
    Write("NEW.TMP", bytes);
    ASSERT_EQ(OsRename("NEW.TMP", host.c_str()), 0);
    journal.Replaced(name, nullptr);
  }
  void ReplaceBoth() {
    Replace("FILES\\DIR1", "new one\r\n");
    Replace("FILES\\DIR2", "new two\r\n");
  }
  // COPY DL.ARC+DL.L$$ DL.ARC
  void Archive() { Append("DL.ARC", TempDirTest::ReadFile("DL.L$$").value_or("")); }
  void DeleteLog() {
    ASSERT_EQ(std::remove("DL.L$$"), 0);
    journal.LogRemoved();
  }
};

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
  Expected expected;
  Files board_after;          // changes against kBoard; "-": gone
  bool counted_kept = false;  // the journal stays, telling of counts already made
};

const Files kDone = {{"FILES/DIR1", "new one\r\n"},
                     {"FILES/DIR2", "new two\r\n"},
                     {"DL.ARC", "archive\r\nlog\r\n"},
                     {"DL.LOG", "-"}};

class UndoJournalPlayback : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MakeBoard();
  }
  static void MakeBoard() {
    for (const std::string& name : List()) fs::remove_all(name);
    MakeDir("FILES");
    for (const auto& [name, bytes] : kBoard) Write(name, bytes);
  }
  // Runs `run` on a journal of its own and drops it as a kill would.
  static void Killed(const std::function<void(KilledRun&)>& run) {
    UndoJournal killed = UndoJournal::Open();
    KilledRun steps{killed};
    run(steps);
  }
  // The next run's playback, its journal finished.
  static PlaybackReport NextRun(std::vector<AlreadyCounted>* counted = nullptr) {
    UndoJournal next = UndoJournal::Open();
    PlaybackReport report = next.PlayBack({"NAMES.DAT"});
    if (counted != nullptr) *counted = next.already_counted();
    next.Finish();
    return report;
  }
};

TEST_F(UndoJournalPlayback, TakesBackOrFinishesWhatAKilledRunLeft) {
  const Row rows[] = {
      {"killed before the plan was written", [](KilledRun&) {}, nullptr, {}, {}},
      {"killed after the plan: the scratch files go",
       [](KilledRun& run) {
         run.Plan();
         Write("NAMES.DAT", "");
         Write("FILES/DIR1.d$$", "half a working copy");
       },
       nullptr,
       {.found = true},
       {}},
      {"killed after the scan: the log comes back from its private name",
       [](KilledRun& run) { run.PlanAndScan(); },
       nullptr,
       {.found = true},
       {}},
      {"a new log the board began meanwhile gets the old records behind its own",
       [](KilledRun& run) { run.PlanAndScan(); },
       [] { Write("DL.LOG", "new\r\n"); },
       {.found = true},
       {{"DL.LOG", "new\r\nlog\r\n"}}},
      {"killed after a listing was replaced: the old file comes back",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.Replace("FILES\\DIR1", "new one\r\n");
       },
       nullptr,
       {.found = true, .restored = 1},
       {}},
      {"killed between keeping the old file and the replace: the listing stays",
       [](KilledRun& run) {
         run.PlanAndScan();
         const ContentDigest read = Sha256::Of(kBoard.at("FILES/DIR1"));
         run.journal.KeepOld("FILES\\DIR1", KeepOldAs::kSecondName, &read);
       },
       nullptr,
       {.found = true},
       {}},
      {"an old file kept as a copy comes back too",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.journal.KeepOld("FILES\\DIR1", KeepOldAs::kCopy, nullptr);
         Write("FILES/DIR1", "written in place\r\n");
         run.journal.Replaced("FILES\\DIR1", nullptr);
       },
       nullptr,
       {.found = true, .restored = 1},
       {}},
      {"killed after the listings and the archive: all of it comes back",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.ReplaceBoth();
         run.Archive();
       },
       nullptr,
       {.found = true, .restored = 2},
       {}},
      {"an archive that holds only a part of the log is cut back",
       [](KilledRun& run) {
         run.PlanAndScan();
         Append("DL.ARC", "lo");
       },
       nullptr,
       {.found = true},
       {}},
      {"bytes behind the archive's old length that are not the log's stay",
       [](KilledRun& run) {
         run.PlanAndScan();
         Append("DL.ARC", "someone else's\r\n");
       },
       nullptr,
       {.found = true},
       {{"DL.ARC", "archive\r\nsomeone else's\r\n"}}},
      {"late log bytes carried to the new log are there once",
       [](KilledRun& run) {
         run.PlanAndScan();
         Append("DL.L$$", "late\r\n");
         run.journal.CarryLateLogBytes();
         // As a kill before the private file was cut back leaves it.
         Append("DL.L$$", "late\r\n");
       },
       nullptr,
       {.found = true},
       {{"DL.LOG", "late\r\nlog\r\n"}}},
      {"a listing the board changed after the replace is left as it is",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.ReplaceBoth();
       },
       [] { Append("FILES/DIR2", "uploaded\r\n"); },
       {.found = true, .restored = 1, .changed_since = {"FILES\\DIR2"}},
       {{"FILES/DIR2", "new two\r\nuploaded\r\n"}},
       /*counted_kept=*/true},
      {"a listing whose mode was changed since counts as changed",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.Replace("FILES\\DIR1", "new one\r\n");
       },
       [] { fs::permissions("FILES/DIR1", fs::perms::owner_read); },
       {.found = true, .changed_since = {"FILES\\DIR1"}},
       {{"FILES/DIR1", "new one\r\n"}},
       /*counted_kept=*/true},
      {"a bulletin the run made where there was none is removed",
       [](KilledRun& run) {
         run.Plan(/*with_bulletin=*/true);
         run.Scan();
         run.Replace("BULL.BBS", "bulletin\r\n");
       },
       nullptr,
       {.found = true, .restored = 1},
       {}},
      {"a bulletin renamed in before its records were written is removed",
       [](KilledRun& run) {
         run.Plan(/*with_bulletin=*/true);
         run.Scan();
         Write("BULL.BBS", "bulletin\r\n");
       },
       nullptr,
       {.found = true, .restored = 1},
       {}},
      {"an undo killed half way is finished and counts what it restored before",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.ReplaceBoth();
       },
       [] {
         ASSERT_EQ(
             OsRename(HostPathOf("FILES\\DIR1.o$$").c_str(), HostPathOf("FILES\\DIR1").c_str()), 0);
       },
       {.found = true, .restored = 2},
       {}},
      {"a board copied whole is the same board: its files are known by content",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.ReplaceBoth();
         run.Archive();
       },
       [] {
         for (const char* name : {"DL.L$$", "FILES/DIR1.o$$", "FILES/DIR2"}) {
           const std::string bytes = ReadFile(name).value();
           fs::remove(name);
           Write(name, bytes);
         }
       },
       {.found = true, .restored = 2},
       {}},
      {"killed once the private file was gone: the run is finished, its old files go",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.ReplaceBoth();
         run.Archive();
         run.DeleteLog();
       },
       nullptr,
       {.found = true, .rolled_forward = true},
       kDone},
      {"a new log made in the commit window, on any inode, is the next night's",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.ReplaceBoth();
         run.Archive();
         run.DeleteLog();
       },
       [] { Write("DL.LOG", "next night\r\n"); },
       {.found = true, .rolled_forward = true},
       With(kDone, {{"DL.LOG", "next night\r\n"}})},
      {"killed after the commit record: the old files go",
       [](KilledRun& run) {
         run.PlanAndScan();
         run.ReplaceBoth();
         run.Archive();
         run.DeleteLog();
         run.journal.Commit({"NAMES.DAT"});
       },
       nullptr,
       {.found = true, .rolled_forward = true},
       kDone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeBoard();
    Killed(row.run);
    if (row.meanwhile) row.meanwhile();
    std::vector<AlreadyCounted> counted;
    PlaybackReport report;
    ASSERT_EQ(FailureText([&] { report = NextRun(&counted); }), "");
    EXPECT_EQ(report.found, row.expected.found);
    EXPECT_EQ(report.rolled_forward, row.expected.rolled_forward);
    EXPECT_EQ(report.restored, row.expected.restored);
    EXPECT_EQ(report.changed_since, row.expected.changed_since);
    EXPECT_EQ(BoardNow(), With(kBoard, row.board_after));
    EXPECT_EQ(!counted.empty(), row.counted_kept);
    if (report.found) {
      EXPECT_EQ(FileExists(kJournalName), row.counted_kept);
    }
    fs::permissions("FILES/DIR1", fs::perms::owner_all);
  }
}

// The lines of the journal, each with its line end.
std::vector<std::string> JournalLines() {
  std::vector<std::string> lines;
  const std::string bytes = TempDirTest::ReadFile(std::string(kJournalName)).value_or("");
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\n', start);
    const size_t next = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, next - start));
    start = next;
  }
  return lines;
}

void WriteJournal(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  Write(std::string(kJournalName), bytes);
}

// A journal that cannot be trusted changes nothing: the playback refuses
// with one line naming the journal and what is wrong, and the board stays
// as the kill left it. A torn last record behind the plan is what a power
// cut leaves, and is played back.
TEST_F(UndoJournalPlayback, ADamagedJournalIsRefusedOrATornEndPlayedBack) {
  auto killed_after_the_archive = [](KilledRun& run) {
    run.PlanAndScan();
    run.ReplaceBoth();
    run.Archive();
  };
  Killed(killed_after_the_archive);
  const std::vector<std::string> whole = JournalLines();
  ASSERT_GT(whole.size(), 12u);
  size_t plan_end = 0;
  while (whole[plan_end][0] != 'E') ++plan_end;
  const Files left = BoardNow();

  struct Damage {
    std::string name;
    std::vector<std::string> lines;
    std::string refusal;  // empty: played back
  };
  std::vector<Damage> damages;
  for (size_t i = 0; i < whole.size(); ++i) {
    std::vector<std::string> flipped = whole;
    flipped[i][flipped[i].size() / 2] ^= 0x20;
    const bool last = i + 1 == whole.size();
    damages.push_back({"a byte flipped in record " + std::to_string(i + 1), flipped,
                       last ? "" : "record " + std::to_string(i + 1) + " is damaged"});
  }
  std::vector<std::string> torn = whole;
  torn.back().resize(torn.back().size() / 2);
  damages.push_back({"the last record torn", torn, ""});
  damages.push_back({"cut after the plan", {whole.begin(), whole.begin() + plan_end + 1}, ""});
  damages.push_back(
      {"cut inside the plan", {whole.begin(), whole.begin() + plan_end}, "its plan is incomplete"});
  std::vector<std::string> unknown = whole;
  unknown.insert(unknown.begin() + 3, "Q\t" + std::string(8, '0') + "\n");
  damages.push_back({"a record of no known kind", unknown, "record 4 is damaged"});
  damages.push_back({"not a journal", {"just some text\n", "more\n"}, "record 1 is damaged"});

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    MakeBoard();
    Killed(killed_after_the_archive);
    WriteJournal(damage.lines);
    const std::string refusal = FailureText([] { NextRun(); });
    if (damage.refusal.empty()) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(BoardNow(), kBoard);
      continue;
    }
    EXPECT_EQ(refusal.rfind("run journal DLCOUNT.JNL: " + damage.refusal, 0), 0u) << refusal;
    EXPECT_NE(refusal.find("nothing is played back"), std::string::npos) << refusal;
    EXPECT_EQ(BoardNow(), left);
    EXPECT_TRUE(FileExists(kJournalName));
  }
}

// A playback that cannot reach a file it must act on changes nothing and
// keeps the journal; once the file is back, the next one finishes.
TEST_F(UndoJournalPlayback, AFileOutOfReachRefusesUntilItIsBack) {
  Killed([](KilledRun& run) {
    run.PlanAndScan();
    run.ReplaceBoth();
  });
  fs::rename("FILES", "FILES.OFF");
  const Files away = BoardNow();
  const std::string refusal = FailureText([] { NextRun(); });
  EXPECT_EQ(refusal,
            "cannot finish taking back the interrupted run: FILES\\DIR2: No such file or "
            "directory; the journal DLCOUNT.JNL is kept");
  EXPECT_EQ(BoardNow(), away);
  fs::rename("FILES.OFF", "FILES");
  PlaybackReport report;
  ASSERT_EQ(FailureText([&] { report = NextRun(); }), "");
  EXPECT_EQ(report.restored, 2);
  EXPECT_EQ(BoardNow(), kBoard);
}

// A journal copied from another board: the second names it names, reached
// from here, hold other bytes than it recorded.
TEST_F(UndoJournalPlayback, AJournalOfAnotherBoardIsRefused) {
  Killed([](KilledRun& run) {
    run.PlanAndScan();
    run.ReplaceBoth();
  });
  Write("FILES/DIR1.o$$", "another board's old listing\r\n");
  const Files there = BoardNow();
  const std::string refusal = FailureText([] { NextRun(); });
  EXPECT_EQ(
      refusal.rfind("run journal DLCOUNT.JNL: it was made for another board: FILES\\DIR1.o$$", 0),
      0u)
      << refusal;
  EXPECT_EQ(BoardNow(), there);
}

// Downloads counted into a listing that could not be taken back stay in
// the journal, where the next run finds them, until a run commits; they
// stand where the undo put the old records in the log.
TEST_F(UndoJournalPlayback, CountsAlreadyMadeFollowTheirRecordsIntoTheLog) {
  Killed([](KilledRun& run) {
    run.PlanAndScan();
    run.Replace("FILES\\DIR1", "new one\r\n");
  });
  Write("FILES/DIR1", "changed\r\n");
  Write("DL.LOG", "new\r\n");  // the board began a new log meanwhile
  std::vector<AlreadyCounted> counted;
  NextRun(&counted);
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0].host_path, HostPathOf("FILES\\DIR1"));
  EXPECT_EQ(counted[0].offset, 5);
  EXPECT_EQ(counted[0].bytes, Sha256::Of("log\r\n"));
  EXPECT_EQ(ReadFile("DL.LOG"), "new\r\nlog\r\n");
  // A second night stopped: the log goes aside and back again, the counts stay.
  {
    UndoJournal second = UndoJournal::Open();
    ASSERT_FALSE(second.PlayBack({"NAMES.DAT"}).found);
    KilledRun run{second};
    run.Plan();
    ASSERT_TRUE(second.MoveLogAside());
    second.Scanned(Sha256::Of("new\r\nlog\r\n"), 2);
    second.Undo();
    second.Finish();
  }
  EXPECT_EQ(ReadFile("DL.LOG"), "new\r\nlog\r\n");
  UndoJournal third = UndoJournal::Open();
  EXPECT_FALSE(third.PlayBack({"NAMES.DAT"}).found);
  ASSERT_EQ(third.already_counted().size(), 1u);
  EXPECT_EQ(third.already_counted()[0].offset, 5);
  third.Finish();
}

// A journal whose records name a file that is none of its run's is damaged:
// the playback refuses before it touches anything, for each record kind
// that names a file to act on or to tell of.
TEST_F(UndoJournalPlayback, RefusesARecordNamingAFileNotOfItsRun) {
  struct Row {
    const char* name;
    std::function<void(UndoJournal&)> planned;   // in the plan
    std::function<void(UndoJournal&)> recorded;  // after the scan
    const char* named;                           // the file the refusal names
    bool scanned = true;                         // killed after the scan, not the plan
  };
  const Row rows[] = {
      {"a scratch file that is another file of the directory",
       [](UndoJournal& journal) { journal.WillMake("VICTIM"); }, nullptr, "VICTIM"},
      {"a scratch file in another directory",
       [](UndoJournal& journal) { journal.WillMake("OUT/VICTIM.d$$"); }, nullptr, "OUT/VICTIM.d$$"},
      {"a scratch file that is a board file",
       [](UndoJournal& journal) { journal.WillMake("FILES\\DIR2"); }, nullptr, "FILES/DIR2"},
      {"a second name in another directory",
       [](UndoJournal& journal) { journal.WillReplace("FILES\\DIR2", "OUT/DIR2.o$$"); }, nullptr,
       "OUT/DIR2.o$$"},
      {"a second name of another form",
       [](UndoJournal& journal) { journal.WillReplace("FILES\\DIR2", "VICTIM"); }, nullptr,
       "VICTIM"},
      {"a private log name of another form",
       [](UndoJournal& journal) { journal.WillMoveLog("DL.LOG", "VICTIM"); }, nullptr, "VICTIM",
       false},
      {"a kept old file of no planned file", nullptr,
       [](UndoJournal& journal) { journal.KeepOld("VICTIM", KeepOldAs::kSecondName, nullptr); },
       "VICTIM"},
      {"a replaced file of no planned file", nullptr,
       [](UndoJournal& journal) { journal.Replaced("OUT/VICTIM", nullptr); }, "OUT/VICTIM"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeBoard();
    Write("VICTIM", "precious\n");
    MakeDir("OUT");
    Write("OUT/VICTIM", "precious\n");
    Write("OUT/VICTIM.d$$", "precious\n");
    Write("OUT/DIR2.o$$", "precious\n");
    Killed([&](KilledRun& run) {
      run.Plan(false, row.planned);
      if (!row.scanned) return;
      run.Scan();
      run.Replace("FILES\\DIR1", "new one\r\n");
      if (!row.recorded) return;
      try {
        row.recorded(run.journal);
      } catch (const Failure&) {
        // The record stays, whatever its step did then.
      }
      run.journal.Sync();
    });
    const Files before = BoardNow();
    const std::string failure = FailureText([] { NextRun(); });
    EXPECT_EQ(failure, "run journal DLCOUNT.JNL: damaged: a record names " + HostPathOf(row.named) +
                           ", which is none of its run's files; nothing is played back");
    EXPECT_EQ(BoardNow(), before);
    for (const char* name : {"VICTIM", "OUT/VICTIM", "OUT/VICTIM.d$$", "OUT/DIR2.o$$"}) {
      EXPECT_EQ(ReadFile(name), "precious\n") << name;
    }
  }
}

}  // namespace
}  // namespace dlcount
