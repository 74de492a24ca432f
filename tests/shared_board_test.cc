// End to end: a board others can write to. Its directories may be shared
// with other users, its listings with other boards, and the nightly run may
// be root's. No file the run keeps for itself is reached through a link or
// taken from another user; an interrupted run's journal directs the
// playback only when this run's user made it; a directory every user can
// write is refused; a listing that is a symbolic link is rewritten where it
// leads; a listing with a second hard link is refused; and of two runs that
// touch one file, from whatever directories, one works and the other
// refuses. The run is root's and the plants are uid 65534's; rows that need
// root are skipped with a note otherwise. In each row no file outside the
// board changes, and the board is as before or as one clean run leaves it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "testing/scratch_dir.h"
#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kNobody = 65534;
constexpr char kConfig[] = "SETUP";

bool Root() { return ::geteuid() == 0; }

bool SkippedWithoutRoot(const char* what) {
  if (Root() && !UnderWine()) return false;
  std::printf("skipped \"%s\": %s\n", what,
              UnderWine() ? "links and owners are POSIX's" : "planting as another user needs root");
  return true;
}

// A user as the program names one.
std::string UserShown(unsigned user) {
  const struct passwd* entry = ::getpwuid(user);
  const std::string number = "user " + std::to_string(user);
  return entry != nullptr ? std::string(entry->pw_name) + " (" + number + ")" : number;
}

// Files outside the board, where planted links lead: none may change.
class Outside {
 public:
  Outside() {
    std::ofstream(Path("VICTIM")) << "root's own\n";
    fs::permissions(Path("VICTIM"), fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
  TreeState State() const { return Snapshot(dir_.path()); }

 private:
  ScratchDirectory dir_{"dlcount-outside-"};
};

std::string Config(const std::vector<std::string>& listings, const std::string& log = "DL.LOG") {
  std::vector<std::string> items = {"1", log, "BULL.BBS", "DL.ARC"};
  items.insert(items.end(), listings.begin(), listings.end());
  return CrLf(items);
}

// Two listings whose old counts pass through the scratch number file.
void WriteBoard(const Board& board) {
  board.Write(kConfig, Config({"DIR1", "DIR2"}));
  board.Write("DL.LOG", CrLf({Download("A.ZIP"), Download("B.ZIP")}));
  board.Write("DL.ARC", "old archive\r\n");
  board.Write("BULL.BBS", "old bulletin\r\n");
  board.Write("DIR1", CrLf({"Header", Entry("A.ZIP"), DownloadLine("4")}));
  board.Write("DIR2", CrLf({"Header", Entry("B.ZIP"), DownloadLine("4")}));
}

void SetMode(const fs::path& path, unsigned mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void GiveTo(const fs::path& path, unsigned user) {
  ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
}

// A symbolic link of nobody's at `path` to `target`.
void PlantLink(const fs::path& target, const fs::path& path) {
  fs::remove(path);
  fs::create_symlink(target, path);
  GiveTo(path, kNobody);
}

// The board after one clean run, by name.
std::map<std::string, std::string> CleanRun() {
  static const std::map<std::string, std::string> once = [] {
    Board board;
    WriteBoard(board);
    RunResult run = board.Dlcount(kConfig, kClock);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> files;
    for (const std::string& name : board.Files()) files[name] = board.Read(name);
    return files;
  }();
  return once;
}

void ExpectCleanRun(const Board& board, const std::string& label) {
  std::map<std::string, std::string> files;
  for (const std::string& name : board.Files()) files[name] = board.Read(name);
  EXPECT_TRUE(files == CleanRun()) << label << ": not the board one clean run leaves";
}

// A refused run: status 1, one line holding every one of `parts`, and the
// board and the files outside it as they were.
void ExpectRefused(const Board& board, const Outside& outside, const RunResult& run,
                   const TreeState& before, const TreeState& outside_before,
                   const std::vector<std::string>& parts, const std::string& label) {
  EXPECT_EQ(run.status, 1) << label << ": " << run.err;
  EXPECT_TRUE(run.err.starts_with("dlcount: ")) << label << ": " << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << label << ": " << run.err;
  for (const std::string& part : parts) {
    EXPECT_NE(run.err.find(part), std::string::npos) << label << ": " << run.err;
  }
  ExpectSameTree(before, Snapshot(board.dir()), label + ", the board");
  ExpectSameTree(outside_before, outside.State(), label + ", outside the board");
}

TEST(SharedBoard, PlantedNamesAreRefusedAndNothingChanges) {
  if (SkippedWithoutRoot("planted names")) return;
  const std::string link = "a symbolic link of " + UserShown(kNobody);
  const std::string file = "a file of " + UserShown(kNobody) + ", not of the user this run acts as";
  struct Plant {
    const char* name;
    bool as_file;  // a file of nobody's, not a link to the victim
    std::string role;
  };
  const Plant plants[] = {
      {"DLCOUNT.JNL", false, "run journal DLCOUNT.JNL"},
      {"DLCOUNT.JNL", true, "run journal DLCOUNT.JNL"},
      {"NAMES.DAT", false, "tally file NAMES.DAT"},
      {"NAMES.DAT", true, "tally file NAMES.DAT"},
      {"NAMESX.DAT", false, "tally file NAMESX.DAT"},
      {"number.tmp", false, "scratch number file number.tmp"},
      {"DIR1.d$$", false, "working copy DIR1.d$$"},
      {"DIR1.d$$", true, "working copy DIR1.d$$"},
      {"DIR2.o$$", false, "old listing DIR2.o$$"},
      {"BULL.b$$", false, "new bulletin BULL.b$$"},
      {"BULL.c$$", false, "old bulletin BULL.c$$"},
      {"DL.L$$", false, "log's private file DL.L$$"},
  };
  for (const Plant& plant : plants) {
    const std::string label =
        std::string(plant.name) + (plant.as_file ? " as a file" : " as a link");
    Outside outside;
    Board board;
    WriteBoard(board);
    // Every user may make names here, but only remove their own.
    SetMode(board.dir(), 01777);
    if (plant.as_file) {
      board.Write(plant.name, "planted\r\n");
      GiveTo(board.Path(plant.name), kNobody);
    } else {
      PlantLink(outside.Path("VICTIM"), board.Path(plant.name));
    }
    const TreeState before = Snapshot(board.dir()), outside_before = outside.State();
    RunResult run = board.Dlcount(kConfig, kClock);
    ExpectRefused(board, outside, run, before, outside_before,
                  {plant.role, plant.as_file ? file : link, "; another user may have planted it"},
                  label);
    fs::remove(board.Path(plant.name));
    run = board.Dlcount(kConfig, kClock);
    EXPECT_EQ(run.status, 0) << label << ", the plant gone: " << run.err;
    ExpectCleanRun(board, label + ", the plant gone");
    if (::testing::Test::HasFailure()) return;
  }
}

// The log, the archive or the bulletin swapped by another user for a link
// to a file only root may read: the run would read it into the archive, or
// append to it. Refused, as a listing is.
TEST(SharedBoard, BoardFilesThatAreLinksOfAnotherUserAreRefused) {
  if (SkippedWithoutRoot("board files that are links")) return;
  const std::string why = "a symbolic link of " + UserShown(kNobody) + " to a file of " +
                          UserShown(0) + "; a link is followed only when";
  for (const std::string role : {"download log DL.LOG", "archive DL.ARC", "bulletin BULL.BBS"}) {
    const std::string name = role.substr(role.rfind(' ') + 1);
    Outside outside;
    Board board;
    WriteBoard(board);
    SetMode(board.dir(), 01777);
    PlantLink(outside.Path("VICTIM"), board.Path(name));
    const TreeState before = Snapshot(board.dir()), outside_before = outside.State();
    RunResult run = board.Dlcount(kConfig, kClock);
    ExpectRefused(board, outside, run, before, outside_before, {role, why}, name);
  }
}

// Kills a run of the board at its k-th step boundary; true when it left
// something to finish (its journal), false when k lay past its end.
bool KilledAt(const Board& board, long k) {
  auto env = kClock;
  env["DLCOUNT_TEST_KILL_AT"] = std::to_string(k);
  board.Dlcount(kConfig, env);
  return board.Exists("DLCOUNT.JNL");
}

// After a kill past the commit point the next night has a log of its own.
void NextNightsLog(const Board& board) {
  if (!board.Exists("DL.LOG")) board.Write("DL.LOG", "");
}

// A journal that another user made, or that others may write, is never
// played back: the rerun refuses before it changes anything, whatever the
// killed run had recorded, and finishes once the journal is the run's own.
TEST(SharedBoard, AJournalOfAnotherUserIsNotPlayedBack) {
  if (SkippedWithoutRoot("a journal of another user")) return;
  int journals = 0;
  for (long k = 2;; ++k) {
    const std::string label = "killed at " + std::to_string(k);
    Outside outside;
    Board board;
    WriteBoard(board);
    if (!KilledAt(board, k)) break;
    ++journals;
    NextNightsLog(board);
    const bool by_mode = k % 2 == 0;
    if (by_mode) {
      SetMode(board.Path("DLCOUNT.JNL"), 0666);
    } else {
      GiveTo(board.Path("DLCOUNT.JNL"), kNobody);
    }
    const TreeState before = Snapshot(board.dir()), outside_before = outside.State();
    RunResult run = board.Dlcount(kConfig, kClock);
    ExpectRefused(
        board, outside, run, before, outside_before,
        {"run journal DLCOUNT.JNL",
         by_mode ? "writable by other users (mode 0666)" : "a file of " + UserShown(kNobody),
         "it is not played back"},
        label);
    SetMode(board.Path("DLCOUNT.JNL"), 0644);
    GiveTo(board.Path("DLCOUNT.JNL"), 0);
    run = board.Dlcount(kConfig, kClock);
    ASSERT_EQ(run.status, 0) << label << ", the journal the run's own: " << run.err;
    // The bulletin has the night's own figures.
    for (const char* name : {"DIR1", "DIR2", "DL.ARC"}) {
      EXPECT_EQ(board.Read(name), CleanRun().at(name)) << label << ": " << name;
    }
    EXPECT_FALSE(board.Exists("DLCOUNT.JNL")) << label;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(journals, 20);
}

// After a kill, another user swaps the old listing's second name, or the
// new listing, for a link to a file only root may write: the rerun refuses
// and changes nothing; with the names put back it finishes the night.
TEST(SharedBoard, ASwappedListingOrSecondNameAfterAKillIsRefused) {
  if (SkippedWithoutRoot("swapped names after a kill")) return;
  long k = 2;  // the first boundary comes before the journal
  for (const std::string swapped : {"DIR1.o$$", "DIR1"}) {
    for (;; ++k) {
      Outside outside;
      Board board;
      WriteBoard(board);
      // A board of nobody's, whose directory every user may add to.
      for (const char* name : {"DIR1", "DIR2", "BULL.BBS", "DL.ARC", "DL.LOG"}) {
        GiveTo(board.Path(name), kNobody);
      }
      SetMode(board.dir(), 01777);
      ASSERT_TRUE(KilledAt(board, k)) << "no kill leaves DIR1 replaced";
      // Replaced, and not yet committed: the log still under its private name.
      if (!board.Exists("DIR1.o$$") || !board.Exists("DL.L$$")) continue;
      const std::string label = swapped + " swapped after a kill at " + std::to_string(k);
      fs::rename(board.Path(swapped), outside.Path("KEPT"));
      PlantLink(outside.Path("VICTIM"), board.Path(swapped));
      const TreeState before = Snapshot(board.dir()), outside_before = outside.State();
      RunResult run = board.Dlcount(kConfig, kClock);
      ExpectRefused(board, outside, run, before, outside_before,
                    {swapped, "a symbolic link of " + UserShown(kNobody), "nothing is played back"},
                    label);
      fs::remove(board.Path(swapped));
      fs::rename(outside.Path("KEPT"), board.Path(swapped));
      run = board.Dlcount(kConfig, kClock);
      ASSERT_EQ(run.status, 0) << label << ", put back: " << run.err;
      ExpectCleanRun(board, label + ", put back");
      break;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(SharedBoard, DirectoriesEveryUserCanWrite) {
  if (UnderWine()) {
    std::printf("skipped: Windows directories have no mode bits\n");
    return;
  }
  const std::string why = ": writable by every user; anyone could plant files the run would trust";
  struct Row {
    const char* name;
    unsigned mode;        // of the directory
    bool listings_below;  // the listings in FILES, which gets the mode
    bool refused;
    bool journal_waiting;  // an interrupted run to take back
    bool dry_run = false;
  };
  const Row rows[] = {
      {"board every user can write", 0777, false, true, false},
      {"board every user can write, a journal waiting", 0777, false, true, true},
      {"board every user can write, dry run", 0777, false, true, false, true},
      {"listings' directory every user can write", 0777, true, true, false},
      {"listings' directory every user can write, dry run", 0777, true, true, false, true},
      {"sticky board every user can write", 01777, false, false, false},
      {"sticky listings' directory", 01777, true, false, false},
      {"board its group can write", 0775, false, false, false},
      {"listings' directory its group can write", 0770, true, false, false},
  };
  for (const Row& row : rows) {
    Outside outside;
    Board board;
    WriteBoard(board);
    fs::path directory = board.dir();
    if (row.listings_below) {
      board.Write(kConfig, Config({"FILES\\DIR1", "FILES\\DIR2"}));
      fs::create_directory(board.Path("FILES"));
      fs::rename(board.Path("DIR1"), board.Path("FILES/DIR1"));
      fs::rename(board.Path("DIR2"), board.Path("FILES/DIR2"));
      directory = board.Path("FILES");
    }
    if (row.journal_waiting) {
      ASSERT_TRUE(KilledAt(board, 20)) << row.name;
    }
    SetMode(directory, row.mode);
    const TreeState before = Snapshot(board.dir()), outside_before = outside.State();
    const std::vector<std::string> args = row.dry_run
                                              ? std::vector<std::string>{"--dry-run", kConfig}
                                              : std::vector<std::string>{kConfig};
    RunResult run = board.Run(DLCOUNT_BIN, args, kClock);
    if (row.refused) {
      const std::string shown =
          row.listings_below ? "dlcount: FILES (in " + fs::canonical(board.dir()).string() + ")"
                             : "dlcount: " + fs::canonical(board.dir()).string();
      ExpectRefused(board, outside, run, before, outside_before, {shown + why}, row.name);
    } else {
      EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
      EXPECT_EQ(board.Read(row.listings_below ? "FILES/DIR1" : "DIR1"), CleanRun().at("DIR1"))
          << row.name;
    }
    SetMode(directory, 0700);
    if (::testing::Test::HasFailure()) return;
  }
}

// Listings that are symbolic links, into the board and out of it: the file
// each leads to is rewritten and the link stays, over two nights.
struct LinkedBoard {
  Board board;
  Outside outside;

  LinkedBoard() {
    WriteBoard(board);
    fs::create_directory(board.Path("FILES"));
    fs::rename(board.Path("DIR1"), board.Path("FILES/REAL1"));
    fs::create_symlink("FILES/REAL1", board.Path("DIR1"));
    fs::rename(board.Path("DIR2"), outside.Path("REAL2"));
    fs::create_symlink(outside.Path("REAL2"), board.Path("DIR2"));
  }

  // The links kept, the files they lead to as one clean run leaves the
  // listings, and nothing of the run's left beside either.
  void ExpectCleanRun(const std::string& label) const {
    EXPECT_EQ(fs::read_symlink(board.Path("DIR1")), "FILES/REAL1") << label;
    EXPECT_EQ(fs::read_symlink(board.Path("DIR2")), outside.Path("REAL2")) << label;
    EXPECT_EQ(board.Read("FILES/REAL1"), CleanRun().at("DIR1")) << label;
    std::ifstream real2(outside.Path("REAL2"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(real2), {}), CleanRun().at("DIR2"))
        << label;
    for (const char* name : {"DL.ARC", "BULL.BBS"}) {
      EXPECT_EQ(board.Read(name), CleanRun().at(name)) << label << ": " << name;
    }
    std::vector<std::string> names;
    for (const auto& [name, state] : Snapshot(board.dir())) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"BULL.BBS", "DIR1", "DIR2", "DL.ARC", "FILES",
                                               "FILES/REAL1", "SETUP"}))
        << label;
    EXPECT_EQ(Snapshot(outside.Path("")).size(), 2u) << label << ": beside REAL2";
  }
};

TEST(SharedBoard, ListingsThatAreSymbolicLinks) {
  if (SkippedWithoutRoot("symbolic-link listings")) return;
  {
    LinkedBoard linked;
    RunResult run = linked.board.Dlcount(kConfig, kClock);
    ASSERT_EQ(run.status, 0) << run.err;
    linked.ExpectCleanRun("one run");
    // The next night counts on where the first left off.
    linked.board.Write("DL.LOG", CrLf({Download("A.ZIP")}));
    run = linked.board.Dlcount(kConfig, kClock);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(linked.board.Read("FILES/REAL1").find(DownloadLine("6")), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(linked.board.Path("DIR1")));
  }
  {
    // Built-in and dlcmd follow a link; another interpreter would not.
    LinkedBoard linked;
    auto env = kClock;
    env["DLCOUNT_COMSPEC"] = DLCMD_BIN;
    RunResult run = linked.board.Dlcount(kConfig, env);
    ASSERT_EQ(run.status, 0) << run.err;
    linked.ExpectCleanRun("dlcmd");
  }
  struct Refused {
    const char* name;
    std::function<void(LinkedBoard&)> prepare;
    std::vector<std::string> parts;
    std::map<std::string, std::string> env = {};
  };
  const std::string nobody_link = "a symbolic link of " + UserShown(kNobody) + " to a file of " +
                                  UserShown(0) + "; a link is followed only when";
  const Refused refused[] = {
      {"a dangling link",
       [](LinkedBoard& linked) { fs::remove(linked.board.Path("FILES/REAL1")); },
       {"listing DIR1", "No such file or directory"}},
      {"a link of another user's",
       [](LinkedBoard& linked) { GiveTo(linked.board.Path("DIR2"), kNobody); },
       {"listing DIR2", nobody_link}},
      {"a link from a directory every user can write",
       [](LinkedBoard& linked) {
         fs::create_directory(linked.board.Path("OPEN"));
         SetMode(linked.board.Path("OPEN"), 0777);
         fs::create_symlink("../FILES/REAL1", linked.board.Path("OPEN/DIR1"));
         fs::remove(linked.board.Path("DIR1"));
         fs::create_symlink("OPEN/DIR1", linked.board.Path("DIR1"));
       },
       {"listing DIR1", "a symbolic link in OPEN, which every user can write"}},
      {"an external interpreter",
       [](LinkedBoard&) {},
       {"listing DIR1", "a symbolic link, which the command interpreter DLCOUNT_COMSPEC names"},
       {{"DLCOUNT_COMSPEC", "/bin/true"}}},
  };
  for (const Refused& row : refused) {
    LinkedBoard linked;
    row.prepare(linked);
    const TreeState before = Snapshot(linked.board.dir());
    const TreeState outside_before = linked.outside.State();
    auto env = kClock;
    env.insert(row.env.begin(), row.env.end());
    RunResult run = linked.board.Dlcount(kConfig, env);
    ExpectRefused(linked.board, linked.outside, run, before, outside_before, row.parts, row.name);
  }
  {
    // A link of the file's owner's is followed.
    LinkedBoard linked;
    GiveTo(linked.board.Path("DIR2"), kNobody);
    GiveTo(linked.outside.Path("REAL2"), kNobody);
    RunResult run = linked.board.Dlcount(kConfig, kClock);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat real2;
    ASSERT_EQ(::stat(linked.outside.Path("REAL2").c_str(), &real2), 0);
    EXPECT_EQ(real2.st_uid, kNobody);
  }
}

// Killed at any step boundary and run again: the counts are exact and the
// links stay links.
TEST(SharedBoard, AKilledRunOnLinkedListingsIsFinishedExactly) {
  if (SkippedWithoutRoot("a kill with symbolic-link listings")) return;
  int kills = 0;
  for (long k = 2;; ++k) {
    const std::string label = "killed at " + std::to_string(k);
    LinkedBoard linked;
    if (!KilledAt(linked.board, k)) break;
    ++kills;
    const bool committed = !linked.board.Exists("DL.LOG");
    NextNightsLog(linked.board);
    RunResult run = linked.board.Dlcount(kConfig, kClock);
    ASSERT_EQ(run.status, 0) << label << ": " << run.err;
    if (committed) linked.board.Write("BULL.BBS", CleanRun().at("BULL.BBS"));
    linked.ExpectCleanRun(label);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(kills, 20);
}

TEST(SharedBoard, AListingWithASecondHardLinkIsRefused) {
  Outside outside;
  Board board;
  WriteBoard(board);
  fs::create_hard_link(board.Path("DIR2"), board.Path("AREA2.LST"));
  const TreeState before = Snapshot(board.dir()), outside_before = outside.State();
  RunResult run = board.Dlcount(kConfig, kClock);
  ExpectRefused(board, outside, run, before, outside_before,
                {"listing DIR2", "the file has another name too (2 links)",
                 "make the other name a symbolic link to it"},
                "a second hard link");
}

// A root run makes the board's new files its directory's owner's, and a
// replaced bulletin keeps its own; the run's own files leave nothing.
TEST(SharedBoard, ARootRunMakesNewBoardFilesTheBoardsOwners) {
  if (SkippedWithoutRoot("a root run's new files")) return;
  Board board;
  WriteBoard(board);
  fs::remove(board.Path("BULL.BBS"));
  fs::remove(board.Path("DL.ARC"));
  for (const auto& entry : fs::directory_iterator(board.dir())) GiveTo(entry.path(), kNobody);
  GiveTo(board.dir(), kNobody);
  RunResult run = board.Dlcount(kConfig, kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"BULL.BBS", "DL.ARC", "DIR1", "DIR2"}) {
    struct stat st;
    ASSERT_EQ(::stat(board.Path(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kNobody) << name;
    EXPECT_EQ(st.st_gid, kNobody) << name;
  }
  // The next night's bulletin replaces one of the board's owner's.
  SetMode(board.Path("BULL.BBS"), 0640);
  board.Write("DL.LOG", CrLf({Download("A.ZIP")}));
  GiveTo(board.Path("DL.LOG"), kNobody);
  run = board.Dlcount(kConfig, kClock);
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat bulletin;
  ASSERT_EQ(::stat(board.Path("BULL.BBS").c_str(), &bulletin), 0);
  EXPECT_EQ(bulletin.st_uid, kNobody);
  EXPECT_EQ(bulletin.st_mode & 0777, 0640u);
  EXPECT_EQ(board.Files(),
            (std::vector<std::string>{"BULL.BBS", "DIR1", "DIR2", "DL.ARC", "SETUP"}));
}

// Two boards, each with its own directory, log, bulletin and archive, that
// list one files area: one run is held at each of its step boundaries
// while the other runs whole. A run that ends well has its downloads in the
// shared listings exactly once; a run that refuses changes nothing and
// finishes when run again later.
class TwoBoards {
 public:
  TwoBoards() {
    for (const char* name : {"DIR1", "DIR2"}) {
      shared_.Write(name, CrLf({"Header", Entry("A.ZIP"), DownloadLine("4"), Entry("B.ZIP"),
                                DownloadLine("4")}));
    }
    const std::string dir1 = (shared_.dir() / "DIR1").string();
    const std::string dir2 = (shared_.dir() / "DIR2").string();
    // Each board names the listings in its own order.
    first_.Write(kConfig, Config({dir1, dir2}));
    second_.Write(kConfig, Config({dir2, dir1}));
    first_.Write("DL.LOG", CrLf({Download("A.ZIP")}));
    second_.Write("DL.LOG", CrLf({Download("B.ZIP")}));
  }

  const Board& first() const { return first_; }
  const Board& second() const { return second_; }

  // The count shared listing `name` shows for `entry`.
  std::string CountOf(const std::string& name, const std::string& entry) const {
    const std::string text = shared_.Read(name);
    const std::string mark = "Downloaded @X0F ";
    const size_t at = text.find(mark, std::min(text.size(), text.find(Entry(entry))));
    if (at == std::string::npos) return "?";
    const size_t digits = at + mark.size();
    return text.substr(digits, text.find(' ', digits) - digits);
  }

  // Runs the first board held at boundary `k` (it says so by FILE.waiting),
  // the second whole meanwhile, then lets the first go on. Returns false
  // when the first never came to boundary `k`.
  bool RunHeldAt(long k, RunResult* first_run, RunResult* second_run) {
    const fs::path go = first_.dir().parent_path() / (first_.dir().filename().string() + ".go");
    auto env = kClock;
    env["DLCOUNT_TEST_HOLD_AT"] = std::to_string(k) + ":" + go.string();
    std::atomic<bool> done = false;
    std::thread runner([&] {
      *first_run = first_.Dlcount(kConfig, env);
      done = true;
    });
    const fs::path waiting = go.string() + ".waiting";
    for (int wait = 0; wait < 6000 && !done && !fs::exists(waiting); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool held = !done && fs::exists(waiting);
    if (held) *second_run = second_.Dlcount(kConfig, kClock);
    { std::ofstream(go) << "go"; }
    runner.join();
    fs::remove(go);
    fs::remove(waiting);
    return held;
  }

 private:
  Board shared_;
  Board first_;
  Board second_;
};

TEST(SharedBoard, TwoConfigurationsSharingListingsOneRunWorksAtATime) {
  int refusals = 0, both = 0;
  for (long k = 1;; k += Rounds(1, 5)) {
    const std::string label = "first held at " + std::to_string(k);
    TwoBoards boards;
    RunResult first, second;
    if (!boards.RunHeldAt(k, &first, &second)) break;
    ASSERT_EQ(first.status, 0) << label << ": " << first.err;
    EXPECT_EQ(boards.CountOf("DIR1", "A.ZIP"), "5") << label;
    EXPECT_EQ(boards.CountOf("DIR2", "A.ZIP"), "5") << label;
    if (second.status == 0) {
      ++both;
    } else {
      ++refusals;
      EXPECT_EQ(second.status, 1) << label << ": " << second.err;
      const std::string& line = second.err;
      EXPECT_TRUE(line.starts_with("dlcount: ") && line.ends_with(")\n") &&
                  line.find("/DIR") != std::string::npos &&
                  line.find(" is being rewritten by another run (process ") != std::string::npos)
          << label << ": " << line;
      // Nothing of the refused run's: its log is there and uncounted.
      EXPECT_TRUE(boards.second().Exists("DL.LOG")) << label;
      EXPECT_FALSE(boards.second().Exists("DL.ARC")) << label;
      EXPECT_FALSE(boards.second().Exists("DLCOUNT.JNL")) << label;
      EXPECT_EQ(boards.CountOf("DIR1", "B.ZIP"), "4") << label;
      second = boards.second().Dlcount(kConfig, kClock);
      ASSERT_EQ(second.status, 0) << label << ", run again: " << second.err;
    }
    EXPECT_EQ(boards.CountOf("DIR1", "B.ZIP"), "5") << label;
    EXPECT_EQ(boards.CountOf("DIR2", "B.ZIP"), "5") << label;
    for (const Board* board : {&boards.first(), &boards.second()}) {
      EXPECT_EQ(board->Files(), (std::vector<std::string>{"BULL.BBS", "DL.ARC", "SETUP"})) << label;
    }
    if (::testing::Test::HasFailure()) return;
  }
  // Held before it took its guards, the first let the second work; held
  // after, it kept the second out.
  EXPECT_GE(both, 1);
  EXPECT_GT(refusals, Rounds(10, 2));
}

}  // namespace
}  // namespace dlcount::testing
