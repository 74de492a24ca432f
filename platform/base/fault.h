// Injected faults for tests: the file layer asks before every operation
// whether it is to fail. Nothing is armed in a normal run.
#ifndef DLCOUNT_PLATFORM_BASE_FAULT_H_
#define DLCOUNT_PLATFORM_BASE_FAULT_H_

#include <string_view>

namespace dlcount {

enum class FileOp { kOpen, kRead, kWrite, kFlush, kClose, kRename, kDelete };

// Arms one fault: the n-th call (counted from 1, from now on) of `op` fails
// with errno value `error`, once. Arming again replaces the earlier fault;
// n < 1 or error 0 disarms.
void ArmFault(FileOp op, long n, int error);

// Removes the armed fault, if any.
void DisarmFault();

// Arms the fault described by the environment variable DLCOUNT_TEST_FAULT,
// when set, in the form "write:3:ENOSPC" (op, n, errno name), and the kill
// of DLCOUNT_TEST_KILL_AT_OP. A malformed value is ignored.
void ArmFaultFromEnvironment();

// Parses "write:3:ENOSPC": op names open, read, write, flush (fsync), close,
// rename, delete; n >= 1; errno names such as ENOSPC, EIO, EACCES, EPERM,
// EROFS. Returns false, leaving the outputs unspecified, when malformed.
bool ParseFault(std::string_view text, FileOp* op, long* n, int* error);

// Called by the file layer before each operation of kind `op`: returns 0, or
// the errno value the operation must fail with.
int InjectedFault(FileOp op);

// How many operations of kind `op` the file layer has asked about so far,
// and of every kind together.
long FileOpCount(FileOp op);
long FileOpsCounted();

// The name of `op` as ParseFault reads it.
std::string_view FileOpName(FileOp op);

// Test hook: the process ends itself at once, as SIGKILL would, just before
// the n-th file operation from now (counted from 1, of any kind, as the
// faults count them); n < 1 disarms. ArmFaultFromEnvironment arms it from
// DLCOUNT_TEST_KILL_AT_OP when that holds n in decimal.
void KillAtFileOp(long n);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_FAULT_H_
