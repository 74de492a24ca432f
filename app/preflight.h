// The checks a run makes before it changes anything: a configuration that
// would fail, destroy or mix files is refused before the first file is
// written, instead of where the run would meet it.
#ifndef DLCOUNT_APP_PREFLIGHT_H_
#define DLCOUNT_APP_PREFLIGHT_H_

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/configuration.h"
#include "platform/files/file_checks.h"
#include "platform/files/file_guards.h"

namespace dlcount {

// Checks the files of the run that `config` (read from `configuration_file`)
// configures, in this order: the configuration file, the tally file, the
// scratch number file, the download log, the bulletin, the archive, then
// each listing of the run. It refuses
//  - a listing or the log that is not a regular file or cannot be read;
//  - a bulletin, archive, tally or scratch number file that exists but is
//    not a regular file or cannot be written, or that is to be made in a
//    directory that does not exist or cannot be written;
//  - a directory of a listing or of the log, or the current directory, that
//    cannot be written, as the files in it are replaced or deleted by name;
//  - a listing whose working copy name is not a valid short name;
//  - a command line (copy and delete of each listing, archive, log delete)
//    longer than 124 characters, or a path in one that a command line would
//    not take as one file name (CommandWordBreak);
//  - two of these files that are one file (a listing named twice too), and
//    a working copy that is one of the files that are not listings;
//  - a listing or the log with the read-only mark, and a listing owned by
//    another user when this run could not give its replacement that owner;
//  - an empty first listing entry;
//  - a name the run keeps for itself (the tally files, the scratch number
//    file, a working copy, an old listing's second name, the bulletin's new
//    and old names) that holds something not of the run's (own_files.h),
//    and a log's private name that is not a regular file;
//  - a file reached through a symbolic link the run may not follow
//    (LinkRefusal), and a listing that is a link with an external
//    interpreter other than dlcmd, whose copy would replace the link;
//  - a listing with another hard link than the run's own names.
// Returns when the run may go ahead. Otherwise throws Failure(role, name,
// what is wrong) for the first bad file, for example "listing FILES\DIR3:
// not a regular file". Writes nothing, opens nothing and passes no step
// boundary; a listing costs about five system calls.
void CheckBeforeAnyChange(const Configuration& config, const ConfigurationFile& configuration_file);

// What the run checks before the playback, which changes files too. With
// `guards`, first takes the guards of the files a run of `config` touches
// (the log, the bulletin, the archive, the listings; file_guards.h), so
// that a run from another directory that touches one of them refuses while
// this one works: Throws as BoardFileGuards::TakeAll() does when another run
// holds one. Then no directory the run writes in (the current one, and
// those of the log, the bulletin, the archive and the listings, and of the
// files their symbolic links lead to) may be writable by every user without
// the sticky bit, where anyone could plant or swap the files the run
// trusts: Throws Failure("", directory, "writable by every user; anyone
// could plant files the run would trust"). The dry run makes these checks
// too, without guards.
void CheckBeforePlayback(const Configuration& config, BoardFileGuards* guards);

// The first character of `path` that a command line would not take as part
// of one file name: a blank, a tab, one of , ; = + < > | (which separate or
// redirect), or * ? (wildcards). '\0' when there is none.
char CommandWordBreak(std::string_view path);

// One file of a run: what it is for ("download log"), its name as
// configured, and which file it reaches.
struct RunFile {
  std::string role;
  std::string name;
  FileIdentity identity;
  // Compared by its entry alone: a working copy's name is cleared before
  // the copy is made, so a file that merely shares its bytes loses nothing.
  bool by_entry_only = false;
};

// The files of a run, each added once, that must all be distinct.
class RunFiles {
 public:
  // Adds `file`. Returns the earlier file that it is (the same existing
  // file, or the same entry of a directory, made or not), or nullptr when
  // there is none. A file by entry only is compared by its entry, and only
  // with the files added before it that are not by entry only.
  const RunFile* Add(RunFile file);

 private:
  std::deque<RunFile> files_;
  std::unordered_map<std::string, const RunFile*> by_key_;
};

}  // namespace dlcount

#endif  // DLCOUNT_APP_PREFLIGHT_H_
