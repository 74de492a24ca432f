// End to end: a power cut anywhere in a run. The run's file calls are traced
// (those of dlcmd too, when it is the interpreter); for every call, the board
// a power cut right after it leaves is built from a copy of the board before
// the run, under two models of what the file system keeps (power_cut.h).
// On each such board the next run must first put the board back to the old
// one or bring it to the finished one, and then leave exactly what one clean
// run leaves: every listing counted once, the archive holding the log once,
// nothing left behind.
#include "tests/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/board.h"

namespace dlcount::testing {
namespace {

namespace fs = std::filesystem;
using Files = BoardFiles;

const std::string kLog = "DL.LOG";
const std::string kArchive = "DL.ARC";
const std::string kBulletin = "BULL.BBS";

// Two listings in a folder of their own and a log of three downloads; on
// the first night there is neither a bulletin nor an archive yet.
Files SmallBoard(const std::string& night) {
  Files files = {
      {"DL.CFG", CrLf({"1", kLog, kBulletin, kArchive, "FILES\\DIR1", "FILES\\DIR2"})},
      {kLog, CrLf({Download("A.ZIP"), Download("B.ZIP"), Download("A.ZIP")})},
      {"FILES/DIR1", CrLf({"Title one", Entry("A.ZIP"), DownloadLine("5"), Entry("C.ZIP")})},
      {"FILES/DIR2", CrLf({"Title two", Entry("B.ZIP")})},
  };
  if (night != "first night") {
    files[kArchive] = "old archive\r\n";
    files[kBulletin] = "yesterday's bulletin\r\n";
  }
  return files;
}

enum class Interpreter { kBuiltIn, kDlcmd };

std::map<std::string, std::string> Environment(Interpreter interpreter) {
  auto env = kClock;
  if (interpreter == Interpreter::kDlcmd) env["DLCOUNT_COMSPEC"] = DLCMD_BIN;
  return env;
}

Files Snapshot(const Board& board) {
  Files files;
  for (const std::string& name : board.Files()) files[name] = board.Read(name);
  return files;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// dlcmd's temporary names with "PID" for the process's number, so that
// runs that failed alike read alike.
std::string WithoutProcessIds(std::string text) {
  const std::string mark = ".dlcmd-";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    const size_t digits = at + mark.size();
    size_t end = digits;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > digits) text.replace(digits, end - digits, "PID");
  }
  return text;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The first line where `now` and `expected` differ, both shown.
std::string FirstDifference(const std::string& now, const std::string& expected) {
  size_t at = 0;
  while (at < now.size() && at < expected.size() && now[at] == expected[at]) ++at;
  const size_t start = now.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
  auto line = [from](const std::string& text) {
    if (from >= text.size()) return std::string("the end");
    std::string shown = text.substr(from, text.find('\r', from) - from);
    shown.erase(0, shown.find_first_not_of(' '));
    return "\"" + Printable(shown.substr(0, 48)) + "\"";
  };
  return "line " + std::to_string(std::count(now.begin(), now.begin() + from, '\n') + 1) + " " +
         line(now) + ", expected " + line(expected);
}

// How `now` differs from `expected`, file by file; "" when alike.
std::string Differences(const Files& now, const Files& expected, const std::string& log,
                        const std::set<std::string>& ignored = {}) {
  std::string text;
  auto add = [&](const std::string& what) { text += (text.empty() ? "" : ", ") + what; };
  for (const auto& [name, bytes] : expected) {
    if (ignored.count(name)) continue;
    auto it = now.find(name);
    if (it == now.end()) {
      add(name + " missing");
    } else if (it->second != bytes) {
      std::string what = name + " differs (" + std::to_string(it->second.size()) + " bytes, " +
                         std::to_string(bytes.size()) + " expected)";
      if (name == kArchive) {
        what += ": holds the log " + std::to_string(Occurrences(it->second, log)) + " times";
      } else {
        what += ": " + FirstDifference(it->second, bytes);
      }
      if (it->second.empty()) what = name + " empty";
      add(what);
    }
  }
  for (const auto& [name, bytes] : now) {
    if (!expected.count(name) && !ignored.count(name)) add(name + " left behind");
  }
  return text;
}

// The first step boundary after the playback of a run on `files`: the
// first at which a run stopped there changes what a run killed partway
// through its `operations` file operations left (at one of a few points,
// should the playback refuse what one of them leaves).
long BoundaryAfterPlayback(const Files& files, long operations,
                           const std::map<std::string, std::string>& env) {
  for (long kill_at : {operations / 2, operations * 2 / 3, operations / 3}) {
    for (long k = 1; k <= 100; ++k) {
      Board board;
      for (const auto& [name, bytes] : files) board.Write(name, bytes);
      auto killed_env = env;
      killed_env["DLCOUNT_TEST_KILL_AT_OP"] = std::to_string(kill_at);
      board.Dlcount("DL.CFG", killed_env);
      const Files killed = Snapshot(board);
      auto stopped_env = env;
      stopped_env["DLCOUNT_TEST_STOP_AT"] = std::to_string(k);
      if (board.Dlcount("DL.CFG", stopped_env).status != 0) break;
      if (Snapshot(board) != killed) return k;
    }
  }
  ADD_FAILURE() << "no run stopped at a step boundary played back what a killed run left";
  return 0;
}

// The next run on a board a cut left: stopped at `after_playback`, then
// one more run as the next night. Where the log is gone, the board has made
// a new one, empty, before them. "" when the board was the old or the
// finished one after the playback and is one clean run's at the end; else
// what went wrong.
std::string CheckNextRuns(const Board& board, const Files& before, const Files& once,
                          long after_playback, const std::map<std::string, std::string>& env) {
  const bool new_night = !board.Exists(kLog);
  if (new_night) board.Write(kLog, "");
  Files finished = once;
  finished[kLog] = "";
  std::string verdict;
  auto stopped_env = env;
  stopped_env["DLCOUNT_TEST_STOP_AT"] = std::to_string(after_playback);
  RunResult stopped = board.Dlcount("DL.CFG", stopped_env);
  if (stopped.status != 0) {
    verdict = "the next run failed with status " + std::to_string(stopped.status) + ": " +
              FirstLine(stopped.err);
  } else {
    const Files now = Snapshot(board);
    if (now != before && now != finished) {
      const bool past_commit = now.count(kLog) && now.at(kLog).empty();
      verdict = std::string("after the playback neither old nor finished, against the ") +
                (past_commit ? "finished" : "old") +
                " board: " + Differences(now, past_commit ? finished : before, before.at(kLog));
      if (!stopped.err.empty()) verdict += " (it said: " + FirstLine(stopped.err) + ")";
    }
  }
  RunResult next = board.Dlcount("DL.CFG", env);
  std::string final_verdict;
  if (next.status != 0) {
    final_verdict = "the run after failed with status " + std::to_string(next.status) + ": " +
                    FirstLine(next.err);
  } else {
    // The bulletin of a new night has that night's figures.
    final_verdict =
        Differences(Snapshot(board), once, before.at(kLog),
                    new_night ? std::set<std::string>{kBulletin} : std::set<std::string>{});
    if (!final_verdict.empty()) final_verdict = "at the end " + final_verdict;
  }
  if (!final_verdict.empty()) verdict += (verdict.empty() ? "" : "; ") + final_verdict;
  return WithoutProcessIds(verdict);
}

// One clean run, traced: what it leaves, its calls, and the model of the
// board before it.
struct TracedRun {
  Files once;
  std::vector<TracedCall> calls;
  std::unique_ptr<FileModel> before;
};

TracedRun TraceOneRun(const Files& files, Interpreter interpreter) {
  TracedRun traced;
  ScratchDirectory trace_dir("dlcount-trace-");
  const fs::path trace = trace_dir.path() / "trace";
  Board board;
  for (const auto& [name, bytes] : files) board.Write(name, bytes);
  traced.before = std::make_unique<FileModel>(board.dir());
  auto env = Environment(interpreter);
  env["DLCOUNT_TEST_TRACE"] = trace.string();
  RunResult run = board.Dlcount("DL.CFG", env);
  EXPECT_EQ(run.status, 0) << run.err;
  traced.once = Snapshot(board);
  traced.calls = ReadTrace(trace);
  return traced;
}

const char* NameOf(Interpreter interpreter) {
  return interpreter == Interpreter::kDlcmd ? "dlcmd" : "built-in";
}

// Every file the run changed reached the trace: the model, after all its
// calls, holds what the run left, and dlcmd's calls are in it.
TEST(PowerCut, TheTraceHoldsEveryChange) {
  for (const char* night : {"first night", "later night"}) {
    for (Interpreter interpreter : {Interpreter::kBuiltIn, Interpreter::kDlcmd}) {
      const std::string label = std::string(night) + ", " + NameOf(interpreter);
      TracedRun run = TraceOneRun(SmallBoard(night), interpreter);
      std::set<long> processes;
      for (const TracedCall& call : run.calls) {
        run.before->Apply(call);
        processes.insert(call.pid);
      }
      EXPECT_EQ(processes.size() > 1, interpreter == Interpreter::kDlcmd) << label;
      Board board;
      Materialize(run.before->AfterCut(CutModel::kOrdered), board.dir());
      EXPECT_EQ(Snapshot(board), run.once) << label;
    }
  }
}

// The counted calls of a trace in order: their kind, as the fault hook
// counts them, by their number.
std::vector<std::string> CountedKinds(const std::vector<TracedCall>& calls) {
  std::vector<std::string> kinds;
  for (const TracedCall& call : calls) {
    if (call.counted == 0) continue;
    EXPECT_EQ(static_cast<size_t>(call.counted), kinds.size() + 1) << call.Describe();
    kinds.push_back(KindOf(call));
  }
  return kinds;
}

// A kill at the n-th file operation lands just before the call that a fault
// at the n-th operation would fail: the killed run made exactly the calls
// before it, and a fault injected into that call's kind at its count there
// hits that call.
TEST(FileOpKill, LandsWhereTheFaultOfThatCallDoes) {
  struct Program {
    const char* name;
    std::string binary;
    std::vector<std::string> args;
  } programs[] = {
      {"dlcount", DLCOUNT_BIN, {"DL.CFG"}},
      {"dlcmd", DLCMD_BIN, {"/C", "COPY", "DL.ARC+DL.LOG", "DL.ARC"}},
  };
  for (const Program& program : programs) {
    ScratchDirectory trace_dir("dlcount-trace-");
    const fs::path trace = trace_dir.path() / "trace";
    auto run = [&](const std::string& hook, const std::string& value) {
      Board board;
      for (const auto& [name, bytes] : SmallBoard("later night")) board.Write(name, bytes);
      fs::remove(trace);
      auto env = kClock;
      env["DLCOUNT_TEST_TRACE"] = trace.string();
      if (!hook.empty()) env[hook] = value;
      RunResult result = board.Run(program.binary, program.args, env);
      return std::make_pair(result, ReadTrace(trace));
    };
    const auto [clean, clean_calls] = run("", "");
    ASSERT_EQ(clean.status, 0) << program.name << ": " << clean.err;
    const std::vector<std::string> kinds = CountedKinds(clean_calls);
    ASSERT_GT(kinds.size(), 5u) << program.name;
    std::map<std::string, long> of_kind;
    for (size_t n = 1; n <= kinds.size(); ++n) {
      const std::string& kind = kinds[n - 1];
      const std::string label = std::string(program.name) + ", operation " + std::to_string(n) +
                                " (" + kind + " " + std::to_string(++of_kind[kind]) + ")";
      const auto [killed, killed_calls] = run("DLCOUNT_TEST_KILL_AT_OP", std::to_string(n));
      EXPECT_EQ(killed.status, 128 + 9) << label << ": " << killed.err;
      EXPECT_EQ(CountedKinds(killed_calls),
                std::vector<std::string>(kinds.begin(), kinds.begin() + (n - 1)))
          << label;
      const std::string fault = kind + ":" + std::to_string(of_kind[kind]) + ":EIO";
      const auto [failed, failed_calls] = run("DLCOUNT_TEST_FAULT", fault);
      std::vector<std::string> before_fault;
      for (const TracedCall& call : failed_calls) {
        if (call.call == "fault") {
          EXPECT_EQ(call.counted, static_cast<long>(n)) << label << ": " << fault;
          EXPECT_EQ(call.fields.at(0), kind) << label;
          break;
        }
        if (call.counted > 0) before_fault.push_back(KindOf(call));
      }
      EXPECT_EQ(before_fault, std::vector<std::string>(kinds.begin(), kinds.begin() + (n - 1)))
          << label << ": " << fault;
      if (HasFailure()) return;
    }
  }
}

// Each range of indices (of `count`) that failed alike, as one test
// failure: `where` and the range, what `first` says of its first index, and
// what went wrong.
void ReportFailures(const std::string& label, const char* where, size_t count,
                    const std::map<std::string, std::vector<size_t>>& failures,
                    const std::function<std::string(size_t)>& first) {
  std::vector<std::pair<std::vector<size_t>, std::string>> in_order;
  for (const auto& [verdict, indices] : failures) in_order.emplace_back(indices, verdict);
  std::sort(in_order.begin(), in_order.end());
  for (const auto& [indices, verdict] : in_order) {
    std::string ranges;
    for (size_t i = 0, last; i < indices.size(); i = last + 1) {
      for (last = i; last + 1 < indices.size() && indices[last + 1] == indices[last] + 1;) ++last;
      ranges += (ranges.empty() ? "" : ", ") + std::to_string(indices[i]);
      if (last > i) ranges += "-" + std::to_string(indices[last]);
    }
    ADD_FAILURE() << label << ": " << where << " " << ranges << " of " << count << " ("
                  << first(indices.front()) << "): " << verdict;
  }
}

// The number of file operations dlcount itself made in a traced run.
long OperationsOf(const std::vector<TracedCall>& calls) {
  long operations = 0;
  for (const TracedCall& call : calls) {
    if (call.pid == calls[0].pid) operations = std::max(operations, call.counted);
  }
  return operations;
}

// Cuts after every traced call of one run of the small board and checks the
// next runs on each board a cut leaves under `model`.
void CheckEveryCut(const char* night, Interpreter interpreter, CutModel model) {
  const Files files = SmallBoard(night);
  const auto env = Environment(interpreter);
  TracedRun run = TraceOneRun(files, interpreter);
  ASSERT_FALSE(run.calls.empty());
  FileModel& files_now = *run.before;
  const std::vector<TracedCall>& calls = run.calls;
  const long after_playback = BoundaryAfterPlayback(files, OperationsOf(calls), env);
  ASSERT_GT(after_playback, 0);
  // Every failing cut, by what went wrong.
  std::map<std::string, std::vector<size_t>> failures;
  std::map<std::string, std::string> verdicts;  // by the board a cut left
  Board board;
  for (size_t cut = 0; cut <= calls.size(); ++cut) {
    if (cut > 0) files_now.Apply(calls[cut - 1]);
    const CutBoard left = files_now.AfterCut(model);
    std::string key;
    for (const auto& [name, file] : left) {
      key += name + '\0' + std::to_string(file.file) + '\0' + std::to_string(file.mode) + '\0' +
             std::to_string(file.bytes.size()) + '\0' + file.bytes;
    }
    auto known = verdicts.find(key);
    if (known == verdicts.end()) {
      Materialize(left, board.dir());
      known =
          verdicts.emplace(key, CheckNextRuns(board, files, run.once, after_playback, env)).first;
    }
    if (!known->second.empty()) failures[known->second].push_back(cut);
  }
  const std::string label =
      std::string(night) + ", " + NameOf(interpreter) + " interpreter, " + NameOf(model);
  std::printf("%s: %zu calls traced, %zu boards after a cut tried\n", label.c_str(), calls.size(),
              verdicts.size());
  ReportFailures(label, "cut after traced call", calls.size(), failures, [&](size_t first) {
    if (first == 0) return std::string("before the first");
    const TracedCall& call = calls[first - 1];
    return "the first after " + call.Describe() + (call.pid != calls[0].pid ? " (dlcmd)" : "");
  });
}

void CheckEveryCut(Interpreter interpreter, CutModel model) {
  CheckEveryCut("first night", interpreter, model);
  CheckEveryCut("later night", interpreter, model);
}

// A run killed just before each of its file operations in turn (with the
// board's own file identities, unlike a cut's copy); the next runs as
// CheckNextRuns says.
void CheckEveryKill(const char* night, Interpreter interpreter) {
  const Files files = SmallBoard(night);
  const auto env = Environment(interpreter);
  const TracedRun run = TraceOneRun(files, interpreter);
  const long operations = OperationsOf(run.calls);
  const long after_playback = BoundaryAfterPlayback(files, operations, env);
  ASSERT_GT(after_playback, 0);
  std::map<long, std::string> calls;  // by number
  for (const TracedCall& call : run.calls) {
    if (call.pid == run.calls[0].pid && call.counted > 0)
      calls.emplace(call.counted, call.Describe());
  }
  std::map<std::string, std::vector<size_t>> failures;
  for (long n = 1; n <= operations; ++n) {
    Board board;
    for (const auto& [name, bytes] : files) board.Write(name, bytes);
    auto killed_env = env;
    killed_env["DLCOUNT_TEST_KILL_AT_OP"] = std::to_string(n);
    const RunResult killed = board.Dlcount("DL.CFG", killed_env);
    std::string verdict = killed.status == 128 + 9 ? "" : "not killed; ";
    verdict += CheckNextRuns(board, files, run.once, after_playback, env);
    if (!verdict.empty()) failures[verdict].push_back(static_cast<size_t>(n));
  }
  const std::string label = std::string(night) + ", " + NameOf(interpreter) + " interpreter";
  ReportFailures(
      label, "a kill just before file operation", static_cast<size_t>(operations), failures,
      [&](size_t first) { return "the first before " + calls[static_cast<long>(first)]; });
}

// A kill just before each file operation in turn, of the run and of dlcmd:
// the next runs finish the night as one clean run does. One test per night
// and interpreter, so that they run side by side.
TEST(FileOpKill, AtEachOperationTheNextRunsFinishAFirstNightBuiltIn) {
  CheckEveryKill("first night", Interpreter::kBuiltIn);
}
TEST(FileOpKill, AtEachOperationTheNextRunsFinishAFirstNightDlcmd) {
  CheckEveryKill("first night", Interpreter::kDlcmd);
}
TEST(FileOpKill, AtEachOperationTheNextRunsFinishALaterNightBuiltIn) {
  CheckEveryKill("later night", Interpreter::kBuiltIn);
}
TEST(FileOpKill, AtEachOperationTheNextRunsFinishALaterNightDlcmd) {
  CheckEveryKill("later night", Interpreter::kDlcmd);
}

// A board rebuilt after a cut is a copy (other inode numbers and times):
// the journal knows its files by content.
TEST(PowerCut, OrderedBuiltIn) { CheckEveryCut(Interpreter::kBuiltIn, CutModel::kOrdered); }
TEST(PowerCut, OrderedDlcmd) { CheckEveryCut(Interpreter::kDlcmd, CutModel::kOrdered); }

// The log's removal and its move are made durable before the records that
// tell of them; dlcmd's copy of the old listing has its bytes on the disk
// before the listing is replaced.
TEST(PowerCut, SyncedOnlyBuiltIn) { CheckEveryCut(Interpreter::kBuiltIn, CutModel::kSyncedOnly); }
TEST(PowerCut, SyncedOnlyDlcmd) { CheckEveryCut(Interpreter::kDlcmd, CutModel::kSyncedOnly); }

// A first night's bulletin has its bytes synced before its rename, and the
// plan says there was none before.
TEST(PowerCut, BytesSyncedOnlyBuiltIn) {
  CheckEveryCut(Interpreter::kBuiltIn, CutModel::kBytesSyncedOnly);
}
TEST(PowerCut, BytesSyncedOnlyDlcmd) {
  CheckEveryCut(Interpreter::kDlcmd, CutModel::kBytesSyncedOnly);
}

}  // namespace
}  // namespace dlcount::testing
