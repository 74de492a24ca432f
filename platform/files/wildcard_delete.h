// Deleting files by a name with the old platform's wildcards, as DEL does.
#ifndef DLCOUNT_PLATFORM_FILES_WILDCARD_DELETE_H_
#define DLCOUNT_PLATFORM_FILES_WILDCARD_DELETE_H_

#include <string_view>

namespace dlcount {

// True when the directory entry `name` matches the last component `pattern`
// as the old platform's wildcards did: `*` is any run of characters, `?` any
// one, every other character itself with ASCII letters in either case.
// `NAME.*` also matches NAME without an extension, so `*.*` is every name; a
// name starting with a dot only matches a pattern that starts with one; "."
// and ".." match nothing.
bool MatchesWildcards(std::string_view pattern, std::string_view name);

// Deletes every ordinary file matching `pattern`; `*` and `?` are allowed in
// its last component (MatchesWildcards). Matches are deleted one after
// another in byte order. Returns the number of files deleted. Finding none
// is a failure, and so is a file that may not be deleted or that this
// process still has open through the file classes: Throws Failure("cannot
// delete <what>", pattern, reason).
int DeleteFiles(std::string_view pattern, std::string_view what);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_WILDCARD_DELETE_H_
