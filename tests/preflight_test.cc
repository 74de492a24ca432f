// End to end: a configuration that would fail, destroy or mix files is
// refused before anything is written: status 1, one line naming the bad
// file, and every file of the board as it was, with no new one beside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kConfig[] = "SETUP";  // no extension, so that a listing can be named so
constexpr unsigned kNobody = 65534;

std::string Config(const std::string& log, const std::string& bulletin, const std::string& archive,
                   const std::vector<std::string>& listings) {
  std::vector<std::string> items = {"1", log, bulletin, archive};
  items.insert(items.end(), listings.begin(), listings.end());
  return CrLf(items);
}

const std::vector<std::string> kListings = {"DIR1", "DIR2", "DIR3", "DIR4"};
const std::string kGoodConfig = Config("DL.LOG", "BULL.BBS", "DL.ARC", kListings);

// A board of four listings that a run with kGoodConfig brings up to date.
void WriteBoard(const Board& board, const std::string& config) {
  board.Write(kConfig, config);
  board.Write("DL.LOG", CrLf({Download("A.ZIP"), Download("B.ZIP")}));
  board.Write("DL.ARC", "old archive\r\n");
  board.Write("BULL.BBS", "old bulletin\r\n");
  for (const std::string& listing : kListings) {
    board.Write(listing, CrLf({"Header", Entry("A.ZIP"), DownloadLine("4")}));
  }
}

void MakeFifo(const Board& board, const std::string& name) {
  fs::remove_all(board.Path(name));
  ASSERT_EQ(::mkfifo(board.Path(name).c_str(), 0666), 0) << name;
}

void MakeDirectory(const Board& board, const std::string& name) {
  fs::remove_all(board.Path(name));
  fs::create_directory(board.Path(name));
}

void SetMode(const Board& board, const std::string& name, fs::perms perms) {
  fs::permissions(board.Path(name), perms);
}

// The board's files that are root's become the unprivileged user's, as a
// board of that user's would be.
void GiveToNobody(const Board& board) {
  ASSERT_EQ(::chown(board.dir().c_str(), kNobody, kNobody), 0);
  for (const auto& entry : fs::recursive_directory_iterator(board.dir())) {
    struct stat st;
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
    if (st.st_uid != 0) continue;
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
}

// Every directory of the board may be written again, so that it can be
// removed whoever runs the test.
void OpenUp(const Board& board) {
  fs::permissions(board.dir(), fs::perms::owner_all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(board.dir())) {
    if (entry.is_directory())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  }
}

// How an unprivileged run is made here: "" when this process is not root
// (its runs are unprivileged already), the program that drops the rights
// when it is, nullptr when there is none or the unprivileged user could not
// start the program.
const char* Unprivileged() {
  if (::geteuid() != 0) return "";
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
  static const bool usable =
      ::access(kSetpriv, X_OK) == 0 &&
      std::system((std::string(kSetpriv) + " --reuid=65534 --regid=65534 --clear-groups test -x '" +
                   DLCOUNT_BIN + "'")
                      .c_str()) == 0;
  return usable ? kSetpriv : nullptr;
}

// Runs dlcount on the board's configuration, killed when it hangs.
RunResult RunDlcount(const Board& board, bool unprivileged) {
  std::vector<std::string> args = {"-k", "5", "30", DLCOUNT_BIN, kConfig};
  if (unprivileged && ::geteuid() == 0) {
    args.insert(args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/timeout"});
    return board.Run(Unprivileged(), args);
  }
  return board.Run("/usr/bin/timeout", args);
}

struct RefusedCase {
  const char* name;
  std::string config;
  std::string message;  // the line after "dlcount: "
  std::function<void(const Board&)> prepare = [](const Board&) {};
  bool unprivileged = false;  // run as a user who is not root
  bool needs_root = false;    // the case is set up with root's rights
};

TEST(Preflight, RefusedBeforeAnythingIsWritten) {
  {
    Board board;
    WriteBoard(board, kGoodConfig);
    RunResult run = RunDlcount(board, false);
    ASSERT_EQ(run.status, 0) << "the board every case changes must run: " << run.err;
  }
  const std::string long_listing = std::string(50, 'D') + "/DIR4";  // copy command of 126
  const std::vector<RefusedCase> cases = {
      // Roles that are one file.
      {"bulletin is the log", Config("DL.LOG", "dl.log", "DL.ARC", kListings),
       "bulletin dl.log{in}: the same file as the download log DL.LOG"},
      {"bulletin is a listing", Config("DL.LOG", "DIR2", "DL.ARC", kListings),
       "listing DIR2{in}: the same file as the bulletin DIR2"},
      {"archive is the configuration", Config("DL.LOG", "BULL.BBS", "SETUP", kListings),
       "archive SETUP{in}: the same file as the configuration file SETUP"},
      {"listing is the configuration",
       Config("DL.LOG", "BULL.BBS", "DL.ARC", {"DIR1", "setup", "DIR3"}),
       "listing setup{in}: the same file as the configuration file SETUP"},
      {"archive is the bulletin, neither made yet",
       Config("DL.LOG", "NEW.BBS", "new.bbs", kListings),
       "archive new.bbs{in}: the same file as the bulletin NEW.BBS"},
      {"log is a listing", Config("DIR3", "BULL.BBS", "DL.ARC", kListings),
       "listing DIR3{in}: the same file as the download log DIR3"},
      {"bulletin is the tally file", Config("DL.LOG", "names.dat", "DL.ARC", kListings),
       "bulletin names.dat{in}: the same file as the tally file NAMES.DAT"},
      {"log is a listing's working copy",
       Config("LISTS\\DIR1.D$$", "BULL.BBS", "DL.ARC", {"lists\\dir1", "DIR2"}),
       "listing lists\\dir1{in}: its working copy lists\\dir1.d$$ is the download log "
       "LISTS\\DIR1.D$$",
       [](const Board& board) {
         board.Write("LISTS/DIR1", CrLf({Entry("A.ZIP")}));
         board.Write("LISTS/DIR1.D$$", CrLf({Download("A.ZIP")}));
       }},
      {"listing named twice", Config("DL.LOG", "BULL.BBS", "DL.ARC", {"DIR1", "DIR2", "DIR1"}),
       "listing DIR1{in}: named twice in the listing table"},
      {"listing under a second name", kGoodConfig,
       "listing DIR4{in}: the same file as the listing DIR2",
       [](const Board& board) {
         fs::remove(board.Path("DIR4"));
         fs::create_hard_link(board.Path("DIR2"), board.Path("DIR4"));
       }},
      // Paths that a command line would not take as one name.
      {"wildcard in the log path", Config("DL?.LOG", "BULL.BBS", "DL.ARC", kListings),
       "download log DL?.LOG{in}: holds \"?\", which a command line takes as a wildcard",
       [](const Board& board) {
         board.Write("DL?.LOG", CrLf({Download("A.ZIP")}));
         board.Write("DL1.LOG", CrLf({Download("B.ZIP")}));
         board.Write("DL2.LOG", CrLf({Download("C.ZIP")}));
       }},
      {"blank in the log path", Config("my logs\\DL.LOG", "BULL.BBS", "DL.ARC", kListings),
       "download log my logs\\DL.LOG{in}: holds a blank, which would split its command line",
       [](const Board& board) { board.Write("my logs/DL.LOG", CrLf({Download("A.ZIP")})); }},
      {"copy command over 124 characters for the fourth listing",
       Config("DL.LOG", "BULL.BBS", "DL.ARC", {"DIR1", "DIR2", "DIR3", long_listing}),
       "listing " + long_listing +
           "{in}: its copy command would be 126 characters long, more than 124",
       [=](const Board& board) { board.Write(long_listing, CrLf({Entry("A.ZIP")})); }},
      {"invalid working copy name for the third listing",
       Config("DL.LOG", "BULL.BBS", "DL.ARC", {"DIR1", "DIR2", "DIR3.LST", "DIR4"}),
       "listing DIR3.LST{in}: its working copy DIR3.LST.d$$ is not a valid short file name",
       [](const Board& board) { board.Write("DIR3.LST", CrLf({Entry("A.ZIP")})); }},
      // Files that are not what the run takes them for.
      {"FIFO as a listing", kGoodConfig, "listing DIR3{in}: not a regular file",
       [](const Board& board) { MakeFifo(board, "DIR3"); }},
      {"directory as a listing", kGoodConfig, "listing DIR3{in}: not a regular file",
       [](const Board& board) { MakeDirectory(board, "DIR3"); }},
      {"FIFO as the log", kGoodConfig, "download log DL.LOG{in}: not a regular file",
       [](const Board& board) { MakeFifo(board, "DL.LOG"); }},
      {"directory as the log", kGoodConfig, "download log DL.LOG{in}: not a regular file",
       [](const Board& board) { MakeDirectory(board, "DL.LOG"); }},
      {"device as the log", Config("/dev/zero", "BULL.BBS", "DL.ARC", kListings),
       "download log /dev/zero: not a regular file"},
      {"directory as the bulletin", Config("DL.LOG", "BBS", "DL.ARC", kListings),
       "bulletin BBS{in}: not a regular file",
       [](const Board& board) { MakeDirectory(board, "BBS"); }},
      {"missing listing", kGoodConfig, "listing DIR4{in}: No such file or directory",
       [](const Board& board) { fs::remove(board.Path("DIR4")); }},
      {"no listing configured", Config("DL.LOG", "BULL.BBS", "DL.ARC", {}),
       "configuration file SETUP{in}: its first listing entry is empty"},
      {"missing archive directory", Config("DL.LOG", "BULL.BBS", "NOWHERE\\DL.ARC", kListings),
       "archive NOWHERE\\DL.ARC{in}: its directory does not exist"},
      // Files the old platform would not let the run change.
      {"read-only listing", kGoodConfig, "listing DIR2{in}: read-only",
       [](const Board& board) { SetMode(board, "DIR2", fs::perms::owner_read); }},
      {"read-only log", kGoodConfig, "download log DL.LOG{in}: read-only",
       [](const Board& board) { SetMode(board, "DL.LOG", fs::perms::owner_read); }},
      {"read-only listing, unprivileged", kGoodConfig, "listing DIR2{in}: read-only",
       [](const Board& board) { SetMode(board, "DIR2", fs::perms::owner_read); }, true},
      {"listing of another owner, unprivileged", kGoodConfig,
       "listing DIR3{in}: owned by another user, and its replacement would be owned by this one",
       [](const Board& board) { ASSERT_EQ(::chown(board.Path("DIR3").c_str(), 1, 1), 0); }, true,
       true},
      // What only an unprivileged run cannot do.
      {"unreadable listing", kGoodConfig, "listing DIR2{in}: Permission denied",
       [](const Board& board) { SetMode(board, "DIR2", fs::perms::owner_write); }, true},
      {"unwritable bulletin directory", Config("DL.LOG", "BBS\\BULL.BBS", "DL.ARC", kListings),
       "bulletin BBS\\BULL.BBS{in}: its directory cannot be written: Permission denied",
       [](const Board& board) {
         MakeDirectory(board, "BBS");
         SetMode(board, "BBS", fs::perms::owner_read | fs::perms::owner_exec);
       },
       true},
      {"unwritable listing directory",
       Config("DL.LOG", "BULL.BBS", "DL.ARC", {"DIR1", "LISTS\\DIR2"}),
       "listing LISTS\\DIR2{in}: its directory cannot be written: Permission denied",
       [](const Board& board) {
         board.Write("LISTS/DIR2", CrLf({Entry("A.ZIP")}));
         SetMode(board, "LISTS", fs::perms::owner_read | fs::perms::owner_exec);
       },
       true},
      // The run's journal, which guards the board, is the first file it needs there.
      {"unwritable current directory", kGoodConfig,
       "cannot open run journal DLCOUNT.JNL{in}: Permission denied",
       [](const Board& board) {
         fs::permissions(board.dir(), fs::perms::owner_read | fs::perms::owner_exec);
       },
       true},
  };
  for (const RefusedCase& c : cases) {
    if (c.unprivileged && Unprivileged() == nullptr) {
      std::printf("skipped \"%s\": no way to run the program as an unprivileged user here\n",
                  c.name);
      continue;
    }
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped \"%s\": setting it up needs root\n", c.name);
      continue;
    }
    Board board;
    WriteBoard(board, c.config);
    c.prepare(board);
    if (c.unprivileged && ::geteuid() == 0) GiveToNobody(board);
    const auto before = Snapshot(board.dir());
    RunResult run = RunDlcount(board, c.unprivileged);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "dlcount: " + board.InDir(c.message) + "\n") << c.name;
    ExpectSameTree(before, Snapshot(board.dir()), c.name);
    OpenUp(board);
  }
}

}  // namespace
}  // namespace dlcount::testing
