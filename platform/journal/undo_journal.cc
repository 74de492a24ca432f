#include "platform/journal/undo_journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/base/failure.h"
#include "platform/files/file_checks.h"
#include "platform/files/file_names.h"
#include "platform/files/files.h"
#include "platform/files/own_files.h"

namespace dlcount {

namespace {

constexpr char kReplace = 'R';
constexpr char kAppend = 'A';
constexpr char kMake = 'M';
constexpr char kCommitWhenGone = 'G';
constexpr char kKept = 'K';
constexpr char kNew = 'N';
constexpr char kCounted = 'X';
constexpr char kCommitted = 'C';

std::string CurrentDirectory() {
  std::string dir = OsCurrentDirectory();
  return dir.empty() ? "." : dir;
}

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Fields may hold any byte; the few that structure a record are escaped.
std::string Escape(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    unsigned value = 0;
    if (field[i] == '%' && i + 2 < field.size() &&
        std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16).ec == std::errc()) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

int64_t ToInt(const std::string& text) {
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

uint64_t ToUnsigned(const std::string& text) {
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::vector<std::string> StateFields(const FileState& id) {
  return {std::to_string(id.device), std::to_string(id.inode), std::to_string(id.size),
          std::to_string(id.modified_ns)};
}

FileState StateFromFields(const std::vector<std::string>& f, size_t at) {
  FileState id;
  if (f.size() < at + 4) return id;
  id.exists = true;
  id.device = ToUnsigned(f[at]);
  id.inode = ToUnsigned(f[at + 1]);
  id.size = ToInt(f[at + 2]);
  id.modified_ns = ToInt(f[at + 3]);
  return id;
}

bool Exists(const std::string& path) { return StateOf(path).exists; }

// The lock on the whole journal, or the process that holds it.
bool Lock(int fd, long* holder) {
  if (OsLock(fd) == 0) return true;
  const int error = errno;
  if (!OsLockedElsewhere(fd, holder)) *holder = 0;
  errno = error;
  return false;
}

Failure RunWorking(long holder) {
  std::string reason = holder > 0 ? "process " + std::to_string(holder) : "";
  Failure plain("another run is working in", CurrentDirectory(), "");
  if (reason.empty()) return plain;
  return Failure("another run is working in", CurrentDirectory() + " (" + reason + ")", "");
}

// A copy of `from` at `to` with its bytes, mode and modification time.
bool CopyWithTimes(const std::string& from, const std::string& to) {
  UniqueFd in(OsOpen(from.c_str(), kOsRead));
  if (!in.valid()) return false;
  OsFileInfo st;
  if (OsFstat(in.get(), &st) != 0) return false;
  OsUnlinkUninjected(to.c_str());
  UniqueFd out(OsOpen(to.c_str(), kOsWrite | kOsCreate | kOsExclusive, st.mode));
  if (!out.valid()) return false;
  char buffer[1 << 16];
  for (;;) {
    int64_t got = OsRead(in.get(), buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    if (!OsWriteAll(out.get(), buffer, static_cast<size_t>(got))) return false;
  }
  OsSetMode(out.get(), st.mode);
  OsSetTimes(out.get(), st.accessed_ns, st.modified_ns);
  return OsClose(out.Release()) == 0;
}

// Writes out the file systems of `paths`. A failure is passed over: what
// was taken back stays taken back, and the journal is rewritten after it.
void SyncFileSystemsOf(const std::vector<std::string>& paths) {
  FileSystemSync sync;
  for (const std::string& path : paths) {
    try {
      sync.Add(path, "file");
    } catch (const Failure&) {
    }
  }
}

}  // namespace

UndoJournal::Planned UndoJournal::PlannedFor(std::string_view given_name) const {
  auto it = planned_.find(std::string(given_name));
  if (it != planned_.end()) return it->second;
  return Planned{HostPathOf(given_name), ""};
}

std::string UndoJournal::KeptOldPath(std::string_view given_name) const {
  return PlannedFor(given_name).old_file;
}

namespace {

// The journal directs the playback, which renames, cuts and removes files:
// it is trusted only when this run's user made it and no one else may have
// written it.
UniqueFd OpenTrustedJournal(unsigned flags, bool* made) {
  const std::string name(kJournalName);
  std::string planted;
  UniqueFd fd(OpenOwnFile(name, flags, 0644, &planted, made));
  const std::string refused = "; it is not played back";
  if (!planted.empty()) throw Failure("run journal", name, planted + refused);
  if (!fd.valid()) return fd;
  OsFileInfo file;
  if (OsFstat(fd.get(), &file) == 0 && (file.mode & 0022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", file.mode & 07777);
    throw Failure("run journal", name,
                  std::string("writable by other users (mode ") + mode + ")" + refused);
  }
  return fd;
}

}  // namespace

UndoJournal UndoJournal::Open() {
  const std::string name(kJournalName);
  // A run that ends removes its journal while it still holds the lock; a
  // run that opened the file before that must not take the removed file's
  // lock for the board's.
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool made = false;
    UniqueFd fd = OpenTrustedJournal(kOsReadWrite | kOsCreate, &made);
    if (!fd.valid()) throw OsFailure("cannot open run journal", name, errno);
    long holder = 0;
    if (!Lock(fd.get(), &holder)) {
      if (errno != EAGAIN && errno != EACCES && holder == 0) {
        throw OsFailure("cannot lock run journal", name, errno);
      }
      throw RunWorking(holder);
    }
    OsFileInfo open_file, named_file;
    if (OsFstat(fd.get(), &open_file) == 0 && OsStat(name.c_str(), &named_file) == 0 &&
        open_file.device == named_file.device && open_file.file_id == named_file.file_id) {
      UndoJournal journal(std::move(fd));
      journal.made_here_ = made;
      return journal;
    }
  }
  throw Failure("cannot lock run journal", name, "it keeps being replaced");
}

bool UndoJournal::InterruptedRunWaiting() {
  UniqueFd fd = OpenTrustedJournal(kOsRead, nullptr);
  if (!fd.valid()) return false;
  long holder = 0;
  if (OsLockedElsewhere(fd.get(), &holder)) throw RunWorking(holder);
  UndoJournal reader(std::move(fd));
  for (const Record& record : reader.ReadAll()) {
    if (record.kind != kCounted) return true;
  }
  return false;
}

void UndoJournal::Append(char kind, std::vector<std::string> fields) {
  settled_ = false;
  std::string line(1, kind);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about the
  // temporary of `"\t" + ...` in an optimised build.
  for (const std::string& field : fields) {
    line += '\t';
    line += Escape(field);
  }
  char crc[16];
  std::snprintf(crc, sizeof crc, "\t%08X\n", Crc32(line));
  pending_ += line + crc;
  records_.push_back(Record{kind, std::move(fields)});
}

std::vector<UndoJournal::Record> UndoJournal::ReadAll() const {
  std::string bytes;
  char buffer[1 << 16];
  for (int64_t at = 0;;) {
    int64_t got = OsReadAt(fd_.get(), buffer, sizeof buffer, at);
    if (got < 0) throw OsFailure("cannot read run journal", std::string(kJournalName), errno);
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
    if (static_cast<size_t>(got) < sizeof buffer) break;
  }
  std::vector<Record> records;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(bytes.data() + start, end - start);
    size_t tab = line.rfind('\t');
    if (tab == std::string_view::npos || line.size() - tab != 9) continue;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", Crc32(line.substr(0, tab)));
    if (line.substr(tab + 1) != crc || tab == 0) continue;  // torn or foreign
    Record record{line[0], {}};
    std::string_view rest = line.substr(1, tab - 1);
    while (!rest.empty()) {
      rest.remove_prefix(1);  // the tab before each field
      size_t next = rest.find('\t');
      record.fields.push_back(Unescape(rest.substr(0, next)));
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next);
    }
    records.push_back(std::move(record));
  }
  return records;
}

void UndoJournal::WillReplace(std::string_view name, std::string_view second_name) {
  Planned planned{HostPathOf(name), HostPathOf(second_name)};
  Append(kReplace, {planned.host, planned.old_file});
  planned_[std::string(name)] = std::move(planned);
}

void UndoJournal::WillReplaceWhereItLeads(std::string_view name, std::string_view suffix) {
  Planned planned{HostPathOf(name), ""};
  OsFileInfo entry;
  std::string target;
  if (OsLstat(planned.host.c_str(), &entry) == 0 && entry.kind == OsFileKind::kLink &&
      OsRealPath(planned.host.c_str(), &target)) {
    planned.host = std::move(target);
  }
  planned.old_file = planned.host + std::string(suffix);
  Append(kReplace, {planned.host, planned.old_file});
  planned_[std::string(name)] = std::move(planned);
}

void UndoJournal::WillAppend(std::string_view name) {
  const std::string host = HostPathOf(name);
  FileState id = StateOf(host);
  Append(kAppend, {host, std::to_string(id.exists ? id.size : -1)});
}

void UndoJournal::WillMake(std::string_view name) { Append(kMake, {HostPathOf(name)}); }

void UndoJournal::CommittedWhenGone(std::string_view name, int64_t counted) {
  const std::string host = HostPathOf(name);
  FileState id = StateOf(host);
  Append(kCommitWhenGone,
         {host, std::to_string(id.device), std::to_string(id.inode), std::to_string(counted)});
}

void UndoJournal::WritePending() {
  if (pending_.empty()) return;
  int64_t end = OsEndOf(fd_.get());
  if (end < 0 || !OsWriteAllAt(fd_.get(), pending_.data(), pending_.size(), end)) {
    throw OsFailure("cannot write run journal", std::string(kJournalName), errno);
  }
  pending_.clear();
}

void UndoJournal::Sync() {
  const std::string name(kJournalName);
  WritePending();
  if (OsFsync(fd_.get()) != 0) throw OsFailure("cannot write run journal", name, errno);
  if (!synced_once_) {
    // The journal's own name must survive a power cut too.
    UniqueFd dir(OsOpenUninjected(".", kOsRead | kOsDirectory));
    if (dir.valid() && OsFsync(dir.get()) != 0) {
      throw OsFailure("cannot write run journal", name, errno);
    }
    synced_once_ = true;
  }
}

void UndoJournal::KeepOld(std::string_view given_name, KeepOldAs how) {
  const Planned planned = PlannedFor(given_name);
  const std::string& name = planned.host;
  const std::string& old_file = planned.old_file;
  OsFileInfo board_file;
  const bool existed = OsStat(name.c_str(), &board_file) == 0;
  // Written before the second name exists: a run killed in between has
  // nothing under it, and its file was not replaced yet. Not synced: a
  // killed process loses nothing written, and the plan already names the
  // second name for a power cut.
  Append(kKept, {name, existed ? "1" : "0"});
  WritePending();
  if (!existed) return;
  // A second name left there is removed, unless it was planted.
  std::string planted;
  if (!old_file.empty() && RemoveOwnFile(old_file, &planted, &board_file, /*counted=*/false) != 0) {
    throw planted.empty() ? OsFailure("cannot keep the old file of", name, errno)
                          : Failure("cannot keep the old file of", name, old_file + ": " + planted);
  }
  // Announced, so that the names of the listing's directory stay known
  // without reading it again.
  DirectoryChange change(old_file);
  if (how == KeepOldAs::kSecondName && OsLink(name.c_str(), old_file.c_str()) == 0) {
    change.Done(true);
    return;
  }
  if (!CopyWithTimes(name, old_file)) {
    int error = errno;
    OsUnlinkUninjected(old_file.c_str());
    throw OsFailure("cannot keep the old file of", name, error);
  }
}

void UndoJournal::Replaced(std::string_view given_name) {
  const std::string name = PlannedFor(given_name).host;
  std::vector<std::string> fields = {name};
  for (std::string& field : StateFields(StateOf(name))) fields.push_back(std::move(field));
  Append(kNew, std::move(fields));
  // Not synced: after a power cut the file it names is as likely to have
  // lost its change as the record.
  WritePending();
}

namespace {

[[noreturn]] void FailOn(const char* doing, const std::string& path) {
  throw OsFailure(doing, path, errno);
}

void RemoveOrFail(const std::string& path) {
  if (OsUnlinkUninjected(path.c_str()) != 0) FailOn("cannot remove", path);
}

}  // namespace

UndoJournal::Summary UndoJournal::Summarize(const std::vector<Record>& records,
                                            PlaybackReport& report) {
  Summary summary;
  const Record* gone = nullptr;
  for (const Record& record : records) {
    if (record.kind != kCounted) report.found = true;
    if (record.kind == kNew && !record.fields.empty()) {
      summary.made[record.fields[0]] = StateFromFields(record.fields, 1);
    }
    if (record.kind == kKept && record.fields.size() == 2) {
      summary.kept[record.fields[0]] = record.fields[1] == "1";
    }
    if (record.kind == kCommitWhenGone && record.fields.size() == 4) gone = &record;
    if (record.kind == kCommitted) summary.committed = true;
  }
  if (gone != nullptr) {
    summary.log.exists = true;
    summary.log.device = ToUnsigned(gone->fields[1]);
    summary.log.inode = ToUnsigned(gone->fields[2]);
    summary.counted = ToInt(gone->fields[3]);
    if (!StateOf(gone->fields[0]).SameFile(summary.log)) summary.committed = true;
  }
  report.rolled_forward = summary.committed && report.found;
  return summary;
}

// A replaced file: before the commit its old file is put back, unless
// someone changed the file since the run replaced it; after the commit, or
// where nothing was replaced yet, the second name is removed.
void UndoJournal::PlayReplace(const Record& record, const Summary& summary, PlaybackReport& report,
                              std::vector<AlreadyCounted>& counted) {
  const std::string& name = record.fields[0];
  const std::string& old_file = record.fields[1];
  const FileState kept = StateOf(old_file);
  const FileState now = StateOf(name);
  if (summary.committed || (kept.exists && now.SameFile(kept))) {
    if (kept.exists) RemoveOrFail(old_file);
    return;
  }
  auto ours = summary.made.find(name);
  const bool changed = ours != summary.made.end() && now.exists && !(now == ours->second);
  if (kept.exists) {
    if (changed) {
      report.changed_since.push_back(name);
      counted.push_back(AlreadyCounted{name, summary.log, summary.counted});
      RemoveOrFail(old_file);
    } else {
      if (OsRenameUninjected(old_file.c_str(), name.c_str()) != 0) FailOn("cannot restore", name);
      report.restored += 1;
    }
    return;
  }
  auto existed = summary.kept.find(name);
  if (existed != summary.kept.end() && !existed->second && now.exists && !changed) {
    // The run made the file where there was none.
    RemoveOrFail(name);
    report.restored += 1;
  }
}

// A file appended to: cut back to its old length, or removed where the run
// made it.
void UndoJournal::PlayAppend(const Record& record, const Summary& summary) {
  if (summary.committed) return;
  const std::string& name = record.fields[0];
  const int64_t old_length = ToInt(record.fields[1]);
  const FileState now = StateOf(name);
  if (old_length < 0 && now.exists) {
    RemoveOrFail(name);
  } else if (now.exists && now.size > old_length) {
    if (OsTruncate(name.c_str(), old_length) != 0) FailOn("cannot restore", name);
  }
}

// A scratch file: removed.
void UndoJournal::PlayMake(const Record& record) {
  const std::string& name = record.fields[0];
  if (Exists(name)) RemoveOrFail(name);
}

namespace {

std::string EntryOfPath(const std::string& host_path) {
  const size_t slash = LastHostSeparator(host_path);
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

bool InDirectoryOf(const std::string& path, const std::string& board_file) {
  return HostDirectoryOf(path) == HostDirectoryOf(board_file);
}

// The run's own names beside a board file end so: second names, working
// copies, the new bulletin and the log's private name; and the temporary
// files of the built-in copy are named so.
bool IsScratchEntry(const std::string& path) {
  const std::string entry = EntryOfPath(path);
  return entry.ends_with("$$") || (entry.starts_with(".dlcmd-") && entry.ends_with(".tmp"));
}

Failure Damaged(const std::string& path) {
  return Failure("run journal", std::string(kJournalName),
                 "damaged: a record names " + ShownPath(path) +
                     ", which is none of its run's files; nothing is played back");
}

Failure NotPlayed(const std::string& path, const std::string& why) {
  return Failure("", path, why + "; nothing is played back");
}

}  // namespace

void UndoJournal::CheckBeforePlaying(const std::vector<Record>& records) const {
  // The files the plan names: listings, bulletin, archive and log.
  std::vector<std::string> board;
  for (const Record& record : records) {
    if (record.fields.empty()) continue;
    if (record.kind == kReplace || record.kind == kAppend || record.kind == kCommitWhenGone) {
      board.push_back(record.fields[0]);
    }
  }
  auto is_board_file = [&](const std::string& path) {
    return std::find(board.begin(), board.end(), path) != board.end();
  };
  auto beside_board_file = [&](const std::string& path) {
    return std::any_of(board.begin(), board.end(),
                       [&](const std::string& file) { return InDirectoryOf(path, file); });
  };
  // Every name a record acts on or tells of is one of the run's.
  std::vector<std::pair<std::string, const std::string*>> own;  // and its board file
  for (const Record& record : records) {
    if (record.fields.empty()) continue;
    const std::string& name = record.fields[0];
    if (record.kind == kReplace && record.fields.size() == 2) {
      const std::string& old_file = record.fields[1];
      if (!InDirectoryOf(old_file, name) || !IsScratchEntry(old_file) || old_file == name) {
        throw Damaged(old_file);
      }
      own.emplace_back(old_file, &name);
    } else if (record.kind == kMake) {
      const bool listed =
          std::find(scratch_here_.begin(), scratch_here_.end(), name) != scratch_here_.end();
      if (is_board_file(name) || !(listed || (IsScratchEntry(name) && beside_board_file(name)))) {
        throw Damaged(name);
      }
      own.emplace_back(name, nullptr);
    } else if ((record.kind == kKept || record.kind == kNew) && !is_board_file(name)) {
      throw Damaged(name);
    }
  }
  // Nothing it would act on was planted or swapped, and no directory it
  // acts in lets anyone do so.
  for (const std::string& file : board) {
    if (DirectoryOpenToEveryone(HostDirectoryOf(file))) {
      throw NotPlayed(HostDirectoryOf(file),
                      "writable by every user; anyone could plant files the run would trust");
    }
    const std::string refusal = LinkRefusal(file);
    if (!refusal.empty()) throw NotPlayed(file, refusal);
  }
  for (const auto& [path, board_file] : own) {
    OsFileInfo board_info;
    const bool known = board_file != nullptr && OsStat(board_file->c_str(), &board_info) == 0;
    std::string planted = PlantedAt(path, known ? &board_info : nullptr);
    // A working copy left as a second name of its listing is the run's too.
    if (!planted.empty() && board_file == nullptr) {
      OsFileInfo entry;
      for (const std::string& file : board) {
        if (OsLstat(path.c_str(), &entry) == 0 && OsStat(file.c_str(), &board_info) == 0 &&
            NotOwnReason(entry, &board_info).empty()) {
          planted.clear();
          break;
        }
      }
    }
    if (!planted.empty()) throw NotPlayed(path, planted);
  }
}

PlaybackReport UndoJournal::Play(const std::vector<Record>& records) {
  CheckBeforePlaying(records);
  PlaybackReport report;
  const Summary summary = Summarize(records, report);
  std::vector<std::string> touched;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const Record& record = *it;
    if (record.fields.empty()) continue;
    if (record.kind == kReplace && record.fields.size() == 2) {
      touched.push_back(record.fields[0]);
      PlayReplace(record, summary, report, already_counted_);
    } else if (record.kind == kAppend && record.fields.size() == 2) {
      if (!summary.committed) touched.push_back(record.fields[0]);
      PlayAppend(record, summary);
    } else if (record.kind == kMake) {
      PlayMake(record);
    } else if (record.kind == kCounted && record.fields.size() == 4 && !summary.committed) {
      AlreadyCounted earlier{record.fields[0], {}, ToInt(record.fields[3])};
      earlier.log.exists = true;
      earlier.log.device = ToUnsigned(record.fields[1]);
      earlier.log.inode = ToUnsigned(record.fields[2]);
      already_counted_.push_back(earlier);
    }
  }
  touched.push_back(std::string(kJournalName));
  SyncFileSystemsOf(touched);
  return report;
}

void UndoJournal::Rewrite() {
  const std::string name(kJournalName);
  records_.clear();
  planned_.clear();
  pending_.clear();
  std::vector<AlreadyCounted> counted;
  counted.swap(already_counted_);
  if (OsResize(fd_.get(), 0) != 0) throw OsFailure("cannot write run journal", name, errno);
  for (const AlreadyCounted& entry : counted) {
    Append(kCounted, {entry.host_path, std::to_string(entry.log.device),
                      std::to_string(entry.log.inode), std::to_string(entry.records)});
  }
  already_counted_ = std::move(counted);
  Sync();
  records_.clear();  // what was counted is no plan of this run
  settled_ = true;
}

PlaybackReport UndoJournal::PlayBack(const std::vector<std::string>& scratch_here) {
  scratch_here_.clear();
  for (const std::string& name : scratch_here) scratch_here_.push_back(HostPathOf(name));
  already_counted_.clear();
  const std::vector<Record> records = ReadAll();
  // The usual night: no journal was left, and nothing is written for it.
  if (records.empty()) return PlaybackReport{};
  PlaybackReport report = Play(records);
  Rewrite();
  return report;
}

void UndoJournal::Commit() {
  Append(kCommitted, {});
  committed_ = true;
  try {
    Sync();
  } catch (const Failure&) {
    // The log is gone already, which tells the next run as much; the
    // journal is removed at the end all the same.
  }
  for (const Record& record : records_) {
    if (record.kind == kReplace && record.fields.size() == 2)
      OsUnlinkUninjected(record.fields[1].c_str());
  }
}

void UndoJournal::LeaveAsFound() noexcept {
  if (made_here_ && records_.empty() && pending_.empty()) {
    OsUnlinkUninjected(std::string(kJournalName).c_str());
  }
  fd_ = UniqueFd();
}

void UndoJournal::Finish() noexcept {
  // Removed while still locked: a run that opened it meanwhile sees that
  // the name no longer reaches its file and opens the journal anew.
  if (committed_ || (settled_ && already_counted_.empty())) {
    OsUnlinkUninjected(std::string(kJournalName).c_str());
  }
  fd_ = UniqueFd();
}

PlaybackReport UndoJournal::Undo() noexcept {
  try {
    if (!pending_.empty()) Sync();
    const std::vector<Record> records = ReadAll();
    if (records.empty()) {
      settled_ = true;
      return PlaybackReport{};
    }
    already_counted_.clear();
    PlaybackReport report = Play(records);
    Rewrite();
    return report;
  } catch (...) {
    // What could not be taken back stays in the journal for the next run.
    return PlaybackReport{};
  }
}

}  // namespace dlcount
