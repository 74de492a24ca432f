// The file-name layer: names written for the old platform (drive letters,
// backslashes, any case, 8.3 names) reach files on the host. What a name
// means is shared (file_names.cc); how it reaches a host file is each host's
// own: file_names_posix.cc looks each component up ignoring case,
// file_names_windows.cc leaves that to Windows.
#ifndef DLCOUNT_PLATFORM_FILES_FILE_NAMES_H_
#define DLCOUNT_PLATFORM_FILES_FILE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace dlcount {

enum class NameUse {
  kRead,   // the file is only read; any last component is accepted
  kWrite,  // the file is created or written; its last component must be a short name
};

// True for a valid short name: 1 to 8 characters, optionally one dot and 1 to
// 3 characters; no bytes below 33 and none of " * + , / : ; < = > ? [ \ ] |.
bool IsShortName(std::string_view component);

// Maps `name` to a host path: `\` and `/` separate components, a leading drive
// letter is dropped ("C:\BBS\DL.LOG" is "/BBS/DL.LOG", "C:DL.LOG" is "DL.LOG",
// "C:" alone the current directory "."; on Windows a name from the root keeps
// its drive and every separator is `\`: "C:\BBS\DL.LOG"). On POSIX every
// component is looked up case-insensitively (ASCII letters only) among its
// directory's entries: the exact spelling wins, otherwise the first match in
// byte order; a missing one keeps the spelling as written, and so does
// everything below it. When the name exists as written this costs one stat
// and no directory is read. Windows looks names up itself, ignoring case.
// On success returns true and sets *host_path. On failure (empty name, a NUL
// byte, a last component that is not a short name for kWrite) returns false
// and sets *reason to a short text for the operator, such as "not a valid
// short file name".
bool ResolveName(std::string_view name, NameUse use, std::string* host_path, std::string* reason);

// ResolveName, or throws Failure(doing, name, reason) where it fails.
std::string ResolveOrFail(std::string_view name, NameUse use, const std::string& doing);

// Where `name` reaches for reading; a name the layer refuses is returned as
// it is (it reaches nothing).
std::string HostPathOf(std::string_view name);

// A name as written for the old platform, in three parts: the drive ("C:"
// when it starts with a letter and a colon, else empty), the directory (up to
// and with the last `\` or `/`, else empty) and the last component.
// "C:\BBS\DL.LOG" is "C:", "\BBS\" and "DL.LOG".
struct WrittenName {
  std::string_view drive;
  std::string_view directory;
  std::string_view last;
};
WrittenName SplitWrittenName(std::string_view name);

// The directory of a host path as ResolveName gives it: "." for a name
// without one, the root ("/", "C:\") for one in the root.
std::string HostDirectoryOf(const std::string& host_path);

// The host's separator of components: `/` on POSIX, `\` (or `/`) on Windows.
bool IsHostSeparator(char c);

// Where the last separator of a host path is, or npos.
size_t LastHostSeparator(const std::string& host_path);

// The host path of `entry` in the directory `dir` ("" for the current
// directory, where the path is the entry alone).
std::string HostPathIn(const std::string& dir, std::string_view entry);

// A missing spelling is looked for among the entries of its directory, and
// what a reading of a directory found is kept while the directory stays as
// it was: its change time tells. The entries this process adds or removes
// itself are announced around the change, so that such a change does not
// make the directory be read again:
//   DirectoryChange change(host_path);   // before creating, deleting or renaming
//   ... the system call ...
//   change.Done(entry_exists_now);       // after it succeeded
// An unannounced change (another program's, or a failure path) is noticed
// by the change time and costs one more reading; announcing is never needed
// for the answers to be right.
class DirectoryChange {
 public:
  // `host_path` as ResolveName gave it.
  explicit DirectoryChange(const std::string& host_path);
  // The entry of `host_path` exists now (created, or renamed to) or not
  // (deleted, or renamed from).
  void Done(bool entry_exists);

 private:
  std::string dir_;
  std::string name_;
  bool tracked_ = false;
};

namespace file_names_internal {
// The host path of a name's components, from the root of `drive` when
// `absolute`; each host's own.
std::string HostPathOfComponents(std::string_view drive, bool absolute,
                                 const std::vector<std::string_view>& components);
}  // namespace file_names_internal

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_FILE_NAMES_H_
