// Replacing a file whole: the new content is made under a temporary name
// beside the destination and renamed over it, so that the destination is at
// every moment its old or its new content, never a part.
//
// The rule of working copies: a working copy is never left behind as a
// second name of the file it replaced. ReplaceByLink gives the destination
// its source's file under a second name, so its source must be a scratch
// file: one of this process that nothing else writes, made anew for each
// replace (OutputFile::CreateNew removes an old one instead of emptying it)
// and deleted by the next command. Where that delete does not happen (a
// stop, a failure), the maker of the scratch file gives it a file of its
// own again with SeparateFromOtherNames.
#ifndef DLCOUNT_PLATFORM_FILES_FILE_REPLACE_H_
#define DLCOUNT_PLATFORM_FILES_FILE_REPLACE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/os_calls.h"

namespace dlcount {

// A file a copy reads, from its current position.
struct CopySource {
  std::string name;  // as written, for messages
  std::string host_path;
  UniqueFd fd;  // not valid when the file does not exist
  OsFileInfo st;
};

// Copies from the source's position to its end onto `to`; returns the bytes
// copied. Throws Failure("cannot read file", source name, reason) or
// Failure("cannot write file", dest_name, reason).
size_t CopyToEnd(CopySource& source, int to, const std::string& dest_name);

// `dest_host` (`dest_name` in messages) gets the sources' bytes one after
// another; the new file and its rename are synced to the disk, and it takes
// its owner as TakeBoardOwner() says (`old_dest`: the file replaced, or
// null). Throws Failure("cannot create file" or "cannot write file",
// dest_name, reason), the destination unchanged.
void ReplaceByCopy(const std::vector<CopySource*>& sources, const std::string& dest_name,
                   const std::string& dest_host, const OsFileInfo* old_dest);

// `dest_host` becomes a second name of the scratch source's file, which
// takes old_dest's mode and owner; no byte is copied and nothing waits for
// the disk. Returns false, having changed nothing, where the file system has
// no second names. Throws Failure as ReplaceByCopy does.
bool ReplaceByLink(CopySource& source, const std::string& dest_name, const std::string& dest_host,
                   const OsFileInfo* old_dest);

// The new file `fd` (now as `made` says) that will take the place of
// `dest_host` takes the mode and owner of the file it replaces (`old_dest`)
// where that is allowed, as the operator set them. Where it replaces none
// and this process acts as root, it takes the owner and group of its
// directory: a board file that a root run makes is still its board's. The
// run's own files stay the running user's.
void TakeBoardOwner(int fd, const OsFileInfo& made, const std::string& dest_host,
                    const OsFileInfo* old_dest);
// The same for the new file at `new_host` (never through a link), for the
// file at `dest_host` now.
void TakeBoardOwnerOf(const std::string& new_host, const std::string& dest_host);

// When the file `name` reaches has other names too, gives `name` a new file
// with the same bytes (ReplaceByCopy), so that writing it in place cannot
// reach the others. Errors are ignored: it runs while a stop unwinds.
void SeparateFromOtherNames(std::string_view name);

// Renames `from` over `to` (both old-platform names) in one step: readers
// see the old file or the new one, never neither. Throws
// Failure("cannot replace <what>", to, reason).
void MoveOver(std::string_view from, std::string_view to, std::string_view what);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_FILE_REPLACE_H_
