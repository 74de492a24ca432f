/*
 * Checks FileLooker, SameFile and SameEntry against real files, pipes, directories and links made
 * in the fixture's test directory. Each test builds its tree with helpers or direct system calls,
 * then compares what the looker says of it. OsForgetLooks drops remembered looks that those direct
 * calls may have made stale. Branches on the effective user leave out what root would not be
 * refused, or what only root can set up.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "platform/files/file_checks.h"
#include "testing/test_dir.h"

namespace dlcount {
namespace {

class FileChecksTest : public TempDirTest {
 protected:
  // Expects the name to be accepted, not the file to exist: a missing file still gives true, with
  // the errno value in facts.error. EXPECT is used because gtest's ASSERT macros need a function
  // that returns void.
  FileFacts Look(const std::string& name, NameUse use = NameUse::kRead) {
    FileFacts facts;
    std::string reason;
    EXPECT_TRUE(looker_.Look(name, use, &facts, &reason)) << name << ": " << reason;
    return facts;
  }

  FileLooker looker_;
};

TEST_F(FileChecksTest, TellsWhatANameReachesWithoutOpeningIt) {
  WriteFile("DIR1", "listing");
  MakeDir("FILES");
  ASSERT_EQ(::mkfifo("PIPE", 0666), 0);  // opening it would wait for a writer
  OsForgetLooks();
  // The drive letter is dropped and the lower-case name finds the entry DIR1.
  FileFacts file = Look("c:dir1");
  EXPECT_EQ(file.host_path, "DIR1");
  EXPECT_EQ(file.error, 0);
  EXPECT_TRUE(file.regular);
  EXPECT_FALSE(file.read_only_mark);
  EXPECT_FALSE(file.owned_by_other_user);
  FileFacts pipe = Look("PIPE");
  EXPECT_EQ(pipe.error, 0);
  EXPECT_FALSE(pipe.regular);
  EXPECT_TRUE(Look("files").directory);
  // FILES exists but lacks the entry, hence ENOENT; DIR1 is a plain file, so nothing can lie below
  // it, hence ENOTDIR.
  EXPECT_EQ(Look("FILES\\MISSING").error, ENOENT);
  EXPECT_EQ(Look("DIR1\\BELOW").error, ENOTDIR);
  // The owner's write bit alone is the read-only mark, whoever runs.
  ASSERT_EQ(::chmod("DIR1", 0466), 0);
  OsForgetLooks();  // the test's own calls are another program's
  EXPECT_TRUE(Look("DIR1").read_only_mark);
}

TEST_F(FileChecksTest, NamesRefusedByTheFileNameLayer) {
  FileFacts facts;
  std::string reason;
  EXPECT_FALSE(looker_.Look("", NameUse::kRead, &facts, &reason));
  EXPECT_EQ(reason, "empty file name");
  // The extension TEXT has four characters where a short name allows three; reading skips that
  // check, so the same name is accepted below.
  EXPECT_FALSE(looker_.Look("BULLETIN.TEXT", NameUse::kWrite, &facts, &reason));
  EXPECT_EQ(reason, "not a valid short file name");
  EXPECT_TRUE(looker_.Look("BULLETIN.TEXT", NameUse::kRead, &facts, &reason));
}

TEST_F(FileChecksTest, IdentityFollowsTheFileAndTheEntry) {
  MakeDir("FILES");
  WriteFile("FILES/DIR1", "listing");
  // A hard link gives one inode a second entry, so further down SECOND is the same file as DIR1
  // but not the same entry.
  ASSERT_EQ(::link("FILES/DIR1", "SECOND"), 0);
  ASSERT_EQ(::symlink("FILES", "LINKED"), 0);
  const FileIdentity dir1 = Look("FILES\\DIR1").identity;
  const FileIdentity spellings[] = {Look("files/dir1").identity, Look(".\\FILES\\DIR1").identity,
                                    Look("LINKED/DIR1").identity};
  for (const FileIdentity& other : spellings) {
    EXPECT_TRUE(SameFile(dir1, other));
    EXPECT_TRUE(SameEntry(dir1, other));
  }
  // A link is the file it leads to, which lies elsewhere.
  ASSERT_EQ(::symlink("FILES/DIR1", "POINTER"), 0);
  const FileFacts pointer = Look("POINTER");
  EXPECT_TRUE(pointer.regular);
  EXPECT_TRUE(SameFile(dir1, pointer.identity));
  EXPECT_TRUE(pointer.real_path.ends_with("/FILES/DIR1")) << pointer.real_path;
  EXPECT_EQ(Look("FILES/DIR1").real_path, "FILES/DIR1");
  const FileIdentity second = Look("SECOND").identity;
  EXPECT_TRUE(SameFile(dir1, second));
  EXPECT_FALSE(SameEntry(dir1, second));
  // Names of a file not made yet meet in whatever case they are written.
  const FileIdentity bulletin = Look("FILES\\NEW.BBS", NameUse::kWrite).identity;
  EXPECT_FALSE(bulletin.exists);
  EXPECT_TRUE(SameEntry(bulletin, Look("linked\\new.bbs", NameUse::kWrite).identity));
  EXPECT_FALSE(SameFile(bulletin, Look("linked\\new.bbs").identity));
  EXPECT_FALSE(SameEntry(bulletin, Look("NEW.BBS").identity));
  EXPECT_FALSE(Look("NOWHERE\\NEW.BBS").identity.directory_exists);
}

TEST_F(FileChecksTest, DirectoriesThatCannotTakeANewEntry) {
  MakeDir("FILES");
  WriteFile("PLAIN", "");
  EXPECT_EQ(looker_.DirectoryWriteError(Look("FILES\\DIR1").host_path), 0);
  EXPECT_EQ(looker_.DirectoryWriteError(Look("DIR1").host_path), 0);
  EXPECT_EQ(looker_.DirectoryWriteError(Look("NOWHERE\\DIR1").host_path), ENOENT);
  EXPECT_EQ(looker_.DirectoryWriteError(Look("PLAIN\\DIR1").host_path), ENOTDIR);
  if (::geteuid() == 0) return;  // root may write any directory
  ASSERT_EQ(::chmod("FILES", 0555), 0);
  // looker_ has already stored a write error of 0 for FILES; a new looker has to ask again and so
  // sees the chmod.
  FileLooker fresh;
  EXPECT_EQ(fresh.DirectoryWriteError(Look("FILES\\DIR1").host_path), EACCES);
  ASSERT_EQ(::chmod("FILES", 0755), 0);
}

TEST_F(FileChecksTest, DirectoriesEveryUserCanWriteWithoutTheStickyBit) {
  MakeDir("OPEN");
  MakeDir("STICKY");
  MakeDir("GROUP");
  ASSERT_EQ(::chmod("OPEN", 0777), 0);
  // The sticky bit (01000) stops users from renaming or removing each other's files, so mode 01777
  // does not count as open.
  ASSERT_EQ(::chmod("STICKY", 01777), 0);
  ASSERT_EQ(::chmod("GROUP", 0775), 0);
  EXPECT_TRUE(looker_.OpenToEveryone(Look("OPEN\\DIR1").host_path));
  EXPECT_FALSE(looker_.OpenToEveryone(Look("STICKY\\DIR1").host_path));
  EXPECT_FALSE(looker_.OpenToEveryone(Look("GROUP\\DIR1").host_path));
  EXPECT_FALSE(looker_.OpenToEveryone(Look("NOWHERE\\DIR1").host_path));
}

// A symbolic link is followed when it is this user's or the file's owner's
// (Linux's protected_symlinks rule), hop by hop, and never from a directory
// anyone could plant it in.
TEST_F(FileChecksTest, WhichSymbolicLinksMayBeFollowed) {
  MakeDir("FILES");
  WriteFile("FILES/REAL", "listing");
  ASSERT_EQ(::symlink("FILES/REAL", "MINE"), 0);
  ASSERT_EQ(::symlink("MINE", "CHAIN"), 0);
  OsForgetLooks();  // the test's own calls are another program's
  FileFacts mine = Look("MINE");
  EXPECT_TRUE(mine.link);
  EXPECT_EQ(mine.link_refusal, "");
  EXPECT_EQ(Look("CHAIN").link_refusal, "");
  EXPECT_FALSE(Look("FILES\\REAL").link);
  MakeDir("OPEN");
  ASSERT_EQ(::chmod("OPEN", 0777), 0);
  ASSERT_EQ(::symlink("../FILES/REAL", "OPEN/DIR1"), 0);
  ASSERT_EQ(::symlink("OPEN/DIR1", "THROUGH"), 0);
  OsForgetLooks();
  const std::string open_refusal =
      "which every user can write; anyone could plant files the run would trust";
  EXPECT_TRUE(Look("OPEN\\DIR1").link_refusal.ends_with(open_refusal));
  // THROUGH is refused for its second hop, OPEN/DIR1, not for where it stands itself.
  EXPECT_TRUE(Look("THROUGH").link_refusal.ends_with(open_refusal));
  if (::geteuid() != 0) return;
  constexpr unsigned kNobody = 65534;
  // lchown changes the link itself and leaves FILES/REAL to root, so the link's owner is now
  // neither this user nor the file's owner. Giving files away needs root, hence the return above.
  ASSERT_EQ(::lchown("MINE", kNobody, kNobody), 0);
  OsForgetLooks();
  EXPECT_EQ(Look("MINE").link_refusal,
            "a symbolic link of nobody (user 65534) to a file of root (user 0); a link is "
            "followed only when it is of the user this run acts as or of the file's owner");
  // CHAIN is still root's, but it leads through MINE, which is not.
  EXPECT_NE(Look("CHAIN").link_refusal, "");
  // Now MINE and the file have one owner and CHAIN is this user's, so each hop passes by a
  // different half of the rule.
  ASSERT_EQ(::chown("FILES/REAL", kNobody, kNobody), 0);
  OsForgetLooks();
  EXPECT_EQ(Look("CHAIN").link_refusal, "");
}

}  // namespace
}  // namespace dlcount
