// Injected faults for tests: the file layer asks before every operation
// whether it is to fail. Nothing is armed in a normal run.
#ifndef DLCOUNT_PLATFORM_FAULT_H_
#define DLCOUNT_PLATFORM_FAULT_H_

namespace dlcount {

enum class FileOp { kOpen, kRead, kWrite, kFlush, kClose, kRename, kDelete };

// Arms one fault: the n-th call (counted from 1) of `op` fails with errno
// value `error`. Arming again replaces the earlier fault.
void ArmFault(FileOp op, long n, int error);

// Arms the fault described by the environment variable DLCOUNT_TEST_FAULT,
// when set, in the form "write:3:ENOSPC" (op, n, errno name). A malformed
// value is ignored.
void ArmFaultFromEnvironment();

// Called by the file layer before each operation of kind `op`: returns 0, or
// the errno value the operation must fail with.
int InjectedFault(FileOp op);

// How many operations of kind `op` the file layer has asked about so far.
long FileOpCount(FileOp op);

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FAULT_H_
