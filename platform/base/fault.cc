/*
 * Counts file operations by kind and in total, and uses those counts to decide when one fails or
 * the process ends. Arming turns a distance from now into an absolute count, which InjectedFault
 * compares after advancing the counters. The counters only grow, so arming and disarming never
 * disturb them. A fault and a kill are armed separately and can be pending together.
 */
#include "platform/base/fault.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/base/os_calls.h"

namespace dlcount {

namespace {

// One slot for each FileOp value, which indexes counts directly: a new kind needs a larger number
// here and an entry in kOpNames.
constexpr int kOpCount = 7;

struct Armed {
  int op = -1;      // -1: nothing armed
  long target = 0;  // the op's count at which it fails
  int error = 0;
};

long counts[kOpCount] = {};
long all_counted = 0;
Armed armed;
long kill_at = 0;  // the count of every kind at which the process ends; 0: none

struct OpName {
  std::string_view name;
  FileOp op;
};
constexpr OpName kOpNames[] = {
    {"open", FileOp::kOpen},     {"read", FileOp::kRead},   {"write", FileOp::kWrite},
    {"flush", FileOp::kFlush},   {"close", FileOp::kClose}, {"rename", FileOp::kRename},
    {"delete", FileOp::kDelete},
};

struct ErrnoName {
  std::string_view name;
  int value;
};
// A host without disk quotas (Windows) has the quota's error as a full disk.
#ifdef EDQUOT
constexpr int kQuotaError = EDQUOT;
#else
constexpr int kQuotaError = ENOSPC;
#endif

constexpr ErrnoName kErrnoNames[] = {
    {"ENOSPC", ENOSPC},      {"EIO", EIO},       {"EACCES", EACCES}, {"EPERM", EPERM},
    {"EROFS", EROFS},        {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EBUSY", EBUSY},
    {"EDQUOT", kQuotaError}, {"EFBIG", EFBIG},   {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM},
    {"EINTR", EINTR},        {"EBADF", EBADF},
};

}  // namespace

void ArmFault(FileOp op, long n, int error) {
  int index = static_cast<int>(op);
  if (n < 1 || error == 0) {
    DisarmFault();
    return;
  }
  // With 5 reads already counted, n = 3 gives target 8, so two more reads pass and the third
  // fails.
  armed = Armed{index, counts[index] + n, error};
}

void DisarmFault() { armed = Armed{}; }

// Zero can stand for no kill because the total is at least 1 whenever InjectedFault compares it.
void KillAtFileOp(long n) { kill_at = n < 1 ? 0 : all_counted + n; }

std::string_view FileOpName(FileOp op) {
  // Each name views a whole literal, so its data() ends in a null byte, which the trace in
  // os_calls.cc needs.
  for (const OpName& entry : kOpNames) {
    if (entry.op == op) return entry.name;
  }
  return "";
}

bool ParseFault(std::string_view text, FileOp* op, long* n, int* error) {
  size_t first = text.find(':');
  if (first == std::string_view::npos) return false;
  size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view op_text = text.substr(0, first);
  std::string_view n_text = text.substr(first + 1, second - first - 1);
  std::string_view errno_text = text.substr(second + 1);

  bool found = false;
  for (const OpName& entry : kOpNames) {
    if (entry.name == op_text) {
      *op = entry.op;
      found = true;
    }
  }
  if (!found) return false;
  long value = 0;
  const char* end = n_text.data() + n_text.size();
  auto parsed = std::from_chars(n_text.data(), end, value);
  // An empty field or one too large for long sets ec; "3x" parses as 3 but stops short of end.
  if (parsed.ec != std::errc() || parsed.ptr != end || value < 1) return false;
  *n = value;
  for (const ErrnoName& entry : kErrnoNames) {
    if (entry.name == errno_text) {
      *error = entry.value;
      return true;
    }
  }
  return false;
}

void ArmFaultFromEnvironment() {
  if (const char* value = std::getenv("DLCOUNT_TEST_KILL_AT_OP")) {
    const std::string_view text = value;
    long n = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), n);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) KillAtFileOp(n);
  }
  const char* value = std::getenv("DLCOUNT_TEST_FAULT");
  if (value == nullptr) return;
  FileOp op;
  long n;
  int error;
  if (ParseFault(value, &op, &n, &error)) ArmFault(op, n, error);
}

int InjectedFault(FileOp op) {
  int index = static_cast<int>(op);
  long count = ++counts[index];
  // The kill is tested before the fault, so when both fall on one operation the process ends.
  if (++all_counted == kill_at) OsKillProcess();
  if (armed.op == index && count == armed.target) {
    int error = armed.error;
    // Cleared before returning, so a retry of the failed operation passes.
    armed = Armed{};
    return error;
  }
  return 0;
}

long FileOpCount(FileOp op) { return counts[static_cast<int>(op)]; }

long FileOpsCounted() { return all_counted; }

}  // namespace dlcount
