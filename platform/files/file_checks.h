// What a run can learn of its files before it changes any of them, a stat
// or two each. Nothing is opened: opening a FIFO or a device could block.
#ifndef DLCOUNT_PLATFORM_FILES_FILE_CHECKS_H_
#define DLCOUNT_PLATFORM_FILES_FILE_CHECKS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"

namespace dlcount {

// Which file a name reaches, or, for a file not made yet, which entry of
// which directory it will be made as.
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0;  // of the file, when it exists
  uint64_t inode = 0;
  bool directory_exists = false;
  uint64_t directory_device = 0;  // of the directory that holds the entry
  uint64_t directory_inode = 0;
  // The entry's name in that directory as the file-name layer found it; for
  // a file not made yet, with ASCII letters in capitals, since every other
  // spelling of it will reach the file once it is made.
  std::string entry;
};

// Why the symbolic link at `host_path` (or a link it leads through) may not
// be followed to its file, owned by `file_owner`; "" when it may, or when
// it is no link. A link is followed only when it is of the user this
// process acts as or of the file's owner (Linux's protected_symlinks rule),
// and never from a directory `open_to_everyone` says every user can write.
std::string LinkRefusal(const std::string& host_path, unsigned file_owner,
                        const std::function<bool(const std::string&)>& open_to_everyone);
// The same for whatever the link leads to now, each directory looked at.
std::string LinkRefusal(const std::string& host_path);

// Where a file is changed: `host_path` itself, or for a symbolic link (or
// a chain of them) the path of the file it leads to.
std::string WhereItLeads(const std::string& host_path);

// True when the directory can be written by every user and has no sticky
// bit, so that anyone could plant or swap files in it (never on Windows).
bool DirectoryOpenToEveryone(const std::string& directory);

// True when both reach one existing file (the same device and inode).
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// True when both name one entry of one directory, made or not.
bool SameEntry(const FileIdentity& a, const FileIdentity& b);

// What a name reaches now.
struct FileFacts {
  std::string host_path;
  // Where the file itself is: host_path, or for a symbolic link the path of
  // the file it leads to, which is where a replacement is renamed into place.
  std::string real_path;
  int error = 0;  // stat's errno value; 0 when the file exists
  bool regular = false;
  bool directory = false;
  // The owner's write bit is clear: the old platform's read-only mark.
  bool read_only_mark = false;
  // Owned by another user than the one this process acts as.
  bool owned_by_other_user = false;
  FileIdentity identity;
  // What a stat of the file gives, when it exists.
  OsFileInfo file;
  // The name is a symbolic link (or a chain of them); `link_refusal` says
  // why it may not be followed, empty when it may: every link of the chain
  // is this run's user's or the file's owner's, and none stands in a
  // directory that every user can write.
  bool link = false;
  std::string link_refusal;
};

// Looks at the files of one run. Directories are looked at once each, so
// that two thousand listings in one directory cost a stat or two apiece.
class FileLooker {
 public:
  FileLooker();

  // Resolves `name` as the run will use it and stats what it reaches. On
  // success returns true and fills *facts; returns false with *reason when
  // the file-name layer refuses the name (empty, or not a short name for
  // NameUse::kWrite).
  bool Look(std::string_view name, NameUse use, FileFacts* facts, std::string* reason);

  // 0 when this process may read (`how` kMayRead) or write (kMayWrite) the
  // file at `host_path`, else the errno value that says why not.
  static constexpr unsigned kMayRead = 1;
  static constexpr unsigned kMayWrite = 2;
  static int AccessError(const std::string& host_path, unsigned how);

  // 0 when the directory holding `host_path` exists and this process may
  // make and remove entries in it, else the errno value (ENOENT or ENOTDIR
  // when there is no such directory).
  int DirectoryWriteError(const std::string& host_path);

  // True when this process may give a file any owner (it acts as root).
  static bool MayGiveAnyOwner();

  // True when the directory that holds `host_path` can be written by every
  // user and has no sticky bit, so that anyone could plant or swap files
  // in it (never on Windows).
  bool OpenToEveryone(const std::string& host_path);

 private:
  struct Directory {
    int error = 0;  // stat's errno value; 0 when it is a directory
    uint64_t device = 0;
    uint64_t inode = 0;
    unsigned mode = 0;
    int write_error = -1;  // -1 until asked
  };
  Directory& DirectoryOf(const std::string& host_path);
  // Follows the link at facts->host_path and says in facts->link_refusal
  // why it may not be.
  void LookAtLink(FileFacts* facts);

  unsigned user_;  // the user this process acts as
  std::unordered_map<std::string, Directory> directories_;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_FILE_CHECKS_H_
