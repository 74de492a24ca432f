#include "platform/journal/undo_journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/base/failure.h"
#include "platform/files/file_checks.h"
#include "platform/files/file_names.h"
#include "platform/files/file_state.h"
#include "platform/files/files.h"
#include "platform/files/own_files.h"

namespace dlcount {

namespace {

// The kinds of record (doc/formats.md, "Run journal"), with their fields.
constexpr char kHeader = 'J';       // program, version
constexpr char kMake = 'M';         // name, host
constexpr char kReplace = 'R';      // name, host, second name, its host, existed
constexpr char kAppend = 'A';       // name, host, old length
constexpr char kLog = 'L';          // name, host, private name, private host
constexpr char kPlanEnd = 'E';      //
constexpr char kLogMoved = 'O';     //
constexpr char kNoLog = 'Z';        //
constexpr char kScanned = 'S';      // size, sha, tally records
constexpr char kKept = 'K';         // host, size, sha (-1 and -: none)
constexpr char kNew = 'N';          // host, size, sha, mode, owner, group
constexpr char kCarry = 'T';        // log length, size, sha
constexpr char kCommitted = 'C';    //
constexpr char kGivingBack = 'U';   // log length
constexpr char kGivenBackAt = 'V';  // offset
constexpr char kCounted = 'X';      // host, offset, size, sha
constexpr char kStanding = 'Y';     // host, offset, size, sha
constexpr char kSettled = 'P';      //

struct KindRule {
  char kind;
  size_t fields;
  const char* numbers;  // which fields are decimal numbers, by index
};
constexpr KindRule kKinds[] = {
    {kHeader, 2, ""},    {kMake, 2, ""},       {kReplace, 5, "4"},    {kAppend, 3, "2"},
    {kLog, 4, ""},       {kPlanEnd, 0, ""},    {kLogMoved, 0, ""},    {kNoLog, 0, ""},
    {kScanned, 3, "02"}, {kKept, 3, "1"},      {kNew, 6, "1345"},     {kCarry, 3, "01"},
    {kCommitted, 0, ""}, {kSettled, 0, ""},    {kGivingBack, 1, "0"}, {kGivenBackAt, 1, "0"},
    {kCounted, 4, "12"}, {kStanding, 4, "12"},
};
constexpr std::string_view kProgram = "dlcount";
constexpr std::string_view kVersion = "2";

const std::string& JournalName() {
  static const std::string name(kJournalName);
  return name;
}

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

bool IsNumber(const std::string& text, int64_t* value) {
  const char* end = text.data() + text.size();
  auto parsed = std::from_chars(text.data(), end, *value);
  return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

int64_t ToInt(const std::string& text) {
  int64_t value = 0;
  IsNumber(text, &value);
  return value;
}

std::string RecordLine(char kind, const std::vector<std::string>& fields) {
  std::string line(1, kind);
  for (const std::string& field : fields) line += "\t" + Escape(field);
  char crc[16];
  std::snprintf(crc, sizeof crc, "\t%08X\n", Crc32(line));
  return line + crc;
}

// A journal that cannot be played back as it is: nothing is changed.
Failure Damaged(const std::string& what) {
  return Failure("run journal", JournalName(), what + "; nothing is played back");
}

// A file the playback must act on cannot be reached now.
Failure CannotFinish(const std::string& name, int error) {
  return Failure("cannot finish taking back the interrupted run:", name,
                 std::string(std::strerror(error)) + "; the journal " + JournalName() + " is kept");
}

Failure MadeForAnotherBoard(const std::string& what) {
  return Damaged("it was made for another board: " + what + " does not hold what it recorded");
}

bool Exists(const std::string& path) { return StateOf(path).exists; }

bool DirectoryOfExists(const std::string& host_path) {
  OsFileInfo info;
  return OsStat(HostDirectoryOf(host_path).c_str(), &info) == 0 &&
         info.kind == OsFileKind::kDirectory;
}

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

// ---------------------------------------------------------------- file bytes

// Reads the bytes of `path` from `offset`, `length` of them or to its end
// (-1); false with errno when the file cannot be read. Never counted: the
// playback and the checks read on the unwinding road too.
bool ReadBytes(const std::string& path, int64_t offset, int64_t length, std::string* bytes) {
  UniqueFd fd(OsOpenUninjected(path.c_str(), kOsRead));
  if (!fd.valid()) return false;
  bytes->clear();
  char buffer[1 << 16];
  for (int64_t at = offset; length < 0 || static_cast<int64_t>(bytes->size()) < length;) {
    size_t want = sizeof buffer;
    if (length >= 0) want = std::min<int64_t>(want, length - static_cast<int64_t>(bytes->size()));
    int64_t got = OsReadAtUninjected(fd.get(), buffer, want, at);
    if (got < 0) return false;
    if (got == 0) break;
    bytes->append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return true;
}

// The digest of the first `length` bytes of `path` (all of them: -1), or
// nullopt with errno.
std::optional<ContentDigest> DigestOf(const std::string& path, int64_t length = -1) {
  UniqueFd fd(OsOpenUninjected(path.c_str(), kOsRead));
  if (!fd.valid()) return std::nullopt;
  Sha256 sha;
  char buffer[1 << 16];
  for (int64_t at = 0; length < 0 || at < length;) {
    size_t want = sizeof buffer;
    if (length >= 0) want = std::min<int64_t>(want, length - at);
    int64_t got = OsReadAtUninjected(fd.get(), buffer, want, at);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    sha.Update(buffer, static_cast<size_t>(got));
    at += got;
  }
  return sha.Digest();
}

// True when the first `digest.size` bytes of `path` are those of `digest`.
bool StartsWith(const std::string& path, const ContentDigest& digest) {
  std::optional<ContentDigest> now = DigestOf(path, digest.size);
  return now && *now == digest;
}

// What a file the run put in place held, with its mode and owner.
struct Content {
  ContentDigest digest;
  unsigned mode = 0, owner = 0, group = 0;
};

std::optional<Content> ContentOf(const std::string& path, const ContentDigest* known) {
  OsFileInfo info;
  if (OsStat(path.c_str(), &info) != 0) return std::nullopt;
  Content content{{}, info.mode, info.owner, info.group};
  if (known != nullptr) {
    content.digest = *known;
  } else {
    std::optional<ContentDigest> digest = DigestOf(path);
    if (!digest) return std::nullopt;
    content.digest = *digest;
  }
  return content;
}

bool Holds(const std::string& path, const Content& content) {
  std::optional<Content> now = ContentOf(path, nullptr);
  return now && now->digest == content.digest && now->mode == content.mode &&
         now->owner == content.owner && now->group == content.group;
}

// Where `needle` stands in `path` at or after `from`, or -1.
int64_t FindIn(const std::string& path, int64_t from, const std::string& needle) {
  std::string bytes;
  if (!ReadBytes(path, std::max<int64_t>(0, from), -1, &bytes)) return -1;
  const size_t at = bytes.find(needle);
  return at == std::string::npos ? -1 : std::max<int64_t>(0, from) + static_cast<int64_t>(at);
}

// Makes the directory entries of `host_path`'s directory durable. Some
// file systems cannot sync a directory at all; that is no failure.
bool SyncDirectoryOf(const std::string& host_path) {
  UniqueFd dir(OsOpenUninjected(HostDirectoryOf(host_path).c_str(), kOsRead | kOsDirectory));
  if (!dir.valid()) return true;
  return OsFsync(dir.get()) == 0 || errno == EINVAL;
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
  // The only copy of the old bytes once the file is replaced.
  if (OsFsync(out.get()) != 0) return false;
  return OsClose(out.Release()) == 0;
}

// Appends `bytes` to `path` in one write at its end, as the board appends,
// making the file when it is missing, and writes it out. False with errno.
// The undo's are not `injectable`: a test's fault is not meant to land there.
bool AppendDurably(const std::string& path, const std::string& bytes, bool injectable) {
  const bool existed = Exists(path);
  const unsigned flags = kOsWrite | kOsAppend | kOsCreate;
  UniqueFd fd(injectable ? OsOpen(path.c_str(), flags, 0644)
                         : OsOpenUninjected(path.c_str(), flags, 0644));
  if (!fd.valid()) return false;
  const bool written = injectable ? OsWriteAll(fd.get(), bytes.data(), bytes.size())
                                  : OsWriteAllUninjected(fd.get(), bytes.data(), bytes.size());
  if (!written || (injectable ? OsFsync(fd.get()) : OsFsyncUninjected(fd.get())) != 0) {
    return false;
  }
  if (OsClose(fd.Release()) != 0) return false;
  return existed || SyncDirectoryOf(path);
}

// Writes out the file systems of `paths`. A failure is passed over: what
// was taken back stays taken back, and the journal is settled after it.
void SyncFileSystemsOf(const std::vector<std::string>& paths) {
  FileSystemSync sync;
  for (const std::string& path : paths) {
    try {
      sync.Add(path, "file");
    } catch (const Failure&) {
    }
  }
}

// The copy command's temporary files (file_replace.h) a killed run or
// interpreter can leave in the directories it wrote to.
void RemoveCopyTemporaries(const std::set<std::string>& directories) {
  for (const std::string& dir : directories) {
    std::vector<std::string> found;
    OsForEachEntry(dir.c_str(), [&](std::string_view entry) {
      if (entry.starts_with(".dlcmd-") && entry.ends_with(".tmp")) found.emplace_back(entry);
    });
    for (const std::string& entry : found) {
      OsUnlinkUninjected(HostPathIn(dir == "." ? "" : dir, entry).c_str());
    }
  }
}

std::string SizeText(const ContentDigest& digest) { return std::to_string(digest.size); }

ContentDigest DigestFrom(const std::string& size, const std::string& hex) {
  ContentDigest digest;
  ContentDigest::FromHex(hex, ToInt(size), &digest);
  return digest;
}

}  // namespace

// ---------------------------------------------------------------- the tale

// What a journal's records say as a whole, before any is played.
struct UndoJournal::Tale {
  struct Made {
    std::string name, host;
  };
  struct Replace {
    std::string name, host, second_name, old_host;
    bool existed = false;
  };
  struct Appended {
    std::string name, host;
    int64_t old_length = 0;
  };
  struct Carry {
    int64_t log_length = 0;
    ContentDigest late;
  };

  bool plan_started = false;
  std::vector<Made> makes;
  std::vector<Replace> replaces;
  std::vector<Appended> appends;
  std::optional<LogNames> log;
  bool no_log = false;
  std::optional<ContentDigest> scanned;
  std::map<std::string, std::optional<ContentDigest>> kept;  // none: there was no old file
  std::map<std::string, Content> made_content;
  std::optional<Carry> carry;
  bool committed = false;
  std::optional<int64_t> giving_back_at;  // the log's length when the undo began giving it back
  std::optional<int64_t> given_back_at;   // where the private file's bytes stand in the log now
  std::vector<AlreadyCounted> counted;    // offsets in the log as this run found it
  std::set<std::string> decided;          // changed since, by this run's undo

  // Folds the records, and throws Failure when they do not make a journal
  // of this program: a header first, counts of earlier nights, the plan,
  // its end, then the run's own records.
  static Tale Of(const std::vector<Record>& records);
};

UndoJournal::Tale UndoJournal::Tale::Of(const std::vector<Record>& records) {
  Tale tale;
  if (records.empty()) return tale;
  const Record& header = records[0];
  if (header.kind != kHeader || header.fields[0] != kProgram) {
    throw Damaged("it is not a journal of this program");
  }
  if (header.fields[1] != kVersion) throw Damaged("it was written by another version");
  // Runs follow one another in the file: each section a plan, its end and
  // the run's records, closed by the counts that stand after its playback
  // and the record that it was settled. Only the last section is played.
  enum { kBefore, kInPlan, kAfter } part = kBefore;
  std::vector<AlreadyCounted> standing;
  for (size_t i = 1; i < records.size(); ++i) {
    const Record& r = records[i];
    const std::vector<std::string>& f = r.fields;
    const bool plan_record = r.kind == kMake || r.kind == kReplace || r.kind == kAppend ||
                             r.kind == kLog || r.kind == kPlanEnd;
    const bool settling = r.kind == kStanding || r.kind == kSettled;
    if (r.kind == kHeader || (plan_record && part == kAfter) || (settling && part == kInPlan) ||
        (!plan_record && !settling && part != kAfter)) {
      throw Damaged("record " + std::to_string(i + 1) + " stands out of its order");
    }
    if (r.kind == kStanding) {
      standing.push_back({f[0], ToInt(f[1]), DigestFrom(f[2], f[3])});
      continue;
    }
    if (r.kind == kSettled) {
      tale = Tale{};
      tale.counted = std::move(standing);
      standing.clear();
      part = kBefore;
      continue;
    }
    if (plan_record) {
      tale.plan_started = true;
      part = r.kind == kPlanEnd ? kAfter : kInPlan;
    }
    switch (r.kind) {
      case kMake:
        tale.makes.push_back({f[0], f[1]});
        break;
      case kReplace:
        tale.replaces.push_back({f[0], f[1], f[2], f[3], f[4] == "1"});
        break;
      case kAppend:
        tale.appends.push_back({f[0], f[1], ToInt(f[2])});
        break;
      case kLog:
        tale.log = LogNames{f[0], f[1], f[2], f[3]};
        break;
      case kNoLog:
        tale.no_log = true;
        break;
      case kScanned:
        tale.scanned = DigestFrom(f[0], f[1]);
        break;
      case kKept:
        tale.kept[f[0]] = f[1] == "-1" ? std::nullopt : std::optional(DigestFrom(f[1], f[2]));
        break;
      case kNew:
        tale.made_content[f[0]] =
            Content{DigestFrom(f[1], f[2]), static_cast<unsigned>(ToInt(f[3])),
                    static_cast<unsigned>(ToInt(f[4])), static_cast<unsigned>(ToInt(f[5]))};
        break;
      case kCarry:
        tale.carry = Carry{ToInt(f[0]), DigestFrom(f[1], f[2])};
        break;
      case kCommitted:
        tale.committed = true;
        break;
      case kGivingBack:
        tale.giving_back_at = ToInt(f[0]);
        break;
      case kGivenBackAt:
        tale.given_back_at = ToInt(f[0]);
        break;
      case kCounted:
        tale.counted.push_back({f[0], ToInt(f[1]), DigestFrom(f[2], f[3])});
        if (part == kAfter) tale.decided.insert(f[0]);
        break;
      default:
        break;
    }
  }
  if (part == kInPlan) throw Damaged("its plan is incomplete");
  return tale;
}

// ---------------------------------------------------------------- opening

UndoJournal::Planned UndoJournal::PlannedFor(std::string_view given_name) const {
  auto it = planned_files_.find(std::string(given_name));
  if (it != planned_files_.end()) return it->second;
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
  const std::string& name = JournalName();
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
  const std::string& name = JournalName();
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
  try {
    return Tale::Of(reader.ReadAll()).plan_started;
  } catch (const Failure&) {
    return true;  // a damaged journal waits for the operator
  }
}

void UndoJournal::Discard() {
  if (OsResize(fd_.get(), 0) != 0 || OsFsync(fd_.get()) != 0) {
    throw OsFailure("cannot write run journal", JournalName(), errno);
  }
}

// ---------------------------------------------------------------- records

void UndoJournal::Append(char kind, std::vector<std::string> fields) {
  settled_ = false;
  pending_ += RecordLine(kind, fields);
}

std::vector<UndoJournal::Record> UndoJournal::ReadAll() const {
  std::string bytes;
  char buffer[1 << 16];
  for (int64_t at = 0;;) {
    int64_t got = OsReadAt(fd_.get(), buffer, sizeof buffer, at);
    if (got < 0) throw OsFailure("cannot read run journal", JournalName(), errno);
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
    if (static_cast<size_t>(got) < sizeof buffer) break;
  }
  std::vector<Record> records;
  bool plan_ended = false;
  size_t start = 0;
  for (size_t number = 1; start < bytes.size(); ++number) {
    const size_t end = bytes.find('\n', start);
    const bool whole = end != std::string::npos;
    const std::string_view line(bytes.data() + start, (whole ? end : bytes.size()) - start);
    start = whole ? end + 1 : bytes.size();
    const bool last = start >= bytes.size();
    std::string fault;
    Record record{line.empty() ? '\0' : line[0], {}};
    const size_t tab = line.rfind('\t');
    char crc[16];
    if (tab != std::string_view::npos) {
      std::snprintf(crc, sizeof crc, "%08X", Crc32(line.substr(0, tab)));
    }
    const KindRule* rule = nullptr;
    for (const KindRule& k : kKinds) {
      if (k.kind == record.kind) rule = &k;
    }
    if (!whole || tab == std::string_view::npos || tab == 0 || line.substr(tab + 1) != crc) {
      fault = "is damaged (its checksum does not match)";
    } else if (rule == nullptr) {
      fault = "is of an unknown kind";
    } else {
      std::string_view rest = line.substr(1, tab - 1);
      while (!rest.empty()) {
        rest.remove_prefix(1);  // the tab before each field
        const size_t next = rest.find('\t');
        record.fields.push_back(Unescape(rest.substr(0, next)));
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next);
      }
      int64_t value;
      bool numbers = record.fields.size() == rule->fields;
      for (const char* n = rule->numbers; numbers && *n != '\0'; ++n) {
        numbers = IsNumber(record.fields[*n - '0'], &value);
      }
      if (!numbers) fault = "does not hold the fields of its kind";
    }
    if (!fault.empty()) {
      // What a power cut leaves: the last record, torn, behind a plan that
      // was written out whole.
      if (last && plan_ended) break;
      throw Damaged("record " + std::to_string(number) + " " + fault);
    }
    if (record.kind == kPlanEnd) plan_ended = true;
    records.push_back(std::move(record));
  }
  return records;
}

void UndoJournal::WritePending() {
  if (pending_.empty()) return;
  int64_t end = OsEndOf(fd_.get());
  if (end < 0 || !OsWriteAllAt(fd_.get(), pending_.data(), pending_.size(), end)) {
    throw OsFailure("cannot write run journal", JournalName(), errno);
  }
  pending_.clear();
}

void UndoJournal::Sync() {
  WritePending();
  if (OsFsync(fd_.get()) != 0) throw OsFailure("cannot write run journal", JournalName(), errno);
  if (!synced_once_) {
    // The journal's own name must survive a power cut too.
    UniqueFd dir(OsOpenUninjected(".", kOsRead | kOsDirectory));
    if (dir.valid() && OsFsync(dir.get()) != 0 && errno != EINVAL) {
      throw OsFailure("cannot write run journal", JournalName(), errno);
    }
    synced_once_ = true;
  }
}

// ---------------------------------------------------------------- the plan

namespace {

// The header goes first when the journal holds nothing yet.
bool JournalIsEmpty(int fd, const std::string& pending) {
  return pending.empty() && OsEndOf(fd) == 0;
}

}  // namespace

void UndoJournal::BeginPlan() {
  if (planned_) return;
  plan_starts_at_ = OsEndOf(fd_.get()) + static_cast<int64_t>(pending_.size());
  if (JournalIsEmpty(fd_.get(), pending_)) {
    Append(kHeader, {std::string(kProgram), std::string(kVersion)});
  }
  planned_ = true;
}

void UndoJournal::WillMake(std::string_view name) {
  BeginPlan();
  made_.push_back({std::string(name), HostPathOf(name)});
  // This run's own undo trusts the scratch files it planned.
  scratch_here_.push_back(made_.back().host);
  Append(kMake, {made_.back().name, made_.back().host});
}

void UndoJournal::WillReplace(std::string_view name, std::string_view second_name) {
  BeginPlan();
  Planned planned{HostPathOf(name), HostPathOf(second_name)};
  Append(kReplace, {std::string(name), planned.host, std::string(second_name), planned.old_file,
                    Exists(planned.host) ? "1" : "0"});
  planned_files_[std::string(name)] = std::move(planned);
}

void UndoJournal::WillReplaceWhereItLeads(std::string_view name, std::string_view suffix) {
  BeginPlan();
  Planned planned{WhereItLeads(HostPathOf(name)), ""};
  planned.old_file = planned.host + std::string(suffix);
  Append(kReplace, {std::string(name), planned.host, std::string(name) + std::string(suffix),
                    planned.old_file, Exists(planned.host) ? "1" : "0"});
  planned_files_[std::string(name)] = std::move(planned);
}

void UndoJournal::WillAppend(std::string_view name) {
  BeginPlan();
  const std::string host = HostPathOf(name);
  FileState id = StateOf(host);
  Append(kAppend, {std::string(name), host, std::to_string(id.exists ? id.size : -1)});
}

void UndoJournal::WillMoveLog(std::string_view log_name, std::string_view private_name) {
  BeginPlan();
  log_ = LogNames{std::string(log_name), HostPathOf(log_name), std::string(private_name),
                  HostPathOf(private_name)};
  Append(kLog, {log_.name, log_.host, log_.private_name, log_.private_host});
}

void UndoJournal::EndPlan() {
  Append(kPlanEnd, {});
  Sync();
  plan_ended_ = true;
}

// ---------------------------------------------------------------- the log

bool UndoJournal::MoveLogAside() {
  DirectoryChange moved_from(log_.host);
  DirectoryChange moved_to(log_.private_host);
  if (OsRenameNoReplace(log_.host.c_str(), log_.private_host.c_str()) != 0) {
    if (errno == ENOENT) {
      Append(kNoLog, {});
      WritePending();
      return false;
    }
    if (errno == EBUSY) {
      throw Failure("cannot move download log", log_.name,
                    "another program keeps it open; nothing was changed");
    }
    throw OsFailure("cannot move download log", log_.name, errno);
  }
  moved_from.Done(false);
  moved_to.Done(true);
  // The undo relies on the move: it is durable before it is recorded.
  if (!SyncDirectoryOf(log_.private_host)) {
    throw OsFailure("cannot move download log", log_.name, errno);
  }
  Append(kLogMoved, {});
  WritePending();
  return true;
}

void UndoJournal::Scanned(const ContentDigest& read, int64_t tally_records) {
  scanned_ = read;
  Append(kScanned, {SizeText(read), read.Hex(), std::to_string(tally_records)});
  // Not synced: nothing the scan did has to survive a power cut, and the
  // sync of the listings before the log is archived covers it.
  WritePending();
}

void UndoJournal::CarryLateLogBytes() {
  if (!scanned_ || log_.private_host.empty()) return;
  const FileState now = StateOf(log_.private_host);
  if (!now.exists || now.size <= scanned_->size) return;
  std::string late;
  if (!ReadBytes(log_.private_host, scanned_->size, now.size - scanned_->size, &late)) {
    throw OsFailure("cannot read download log", log_.name, errno);
  }
  const FileState log = StateOf(log_.host);
  Append(kCarry, {std::to_string(log.exists ? log.size : -1), std::to_string(late.size()),
                  Sha256::Of(late).Hex()});
  WritePending();
  if (!AppendDurably(log_.host, late, /*injectable=*/true))
    throw OsFailure("cannot write download log", log_.name, errno);
  UniqueFd fd(OsOpen(log_.private_host.c_str(), kOsWrite));
  if (!fd.valid() || OsResize(fd.get(), scanned_->size) != 0 || OsFsync(fd.get()) != 0) {
    throw OsFailure("cannot write download log", log_.name, errno);
  }
}

void UndoJournal::LogRemoved() {
  if (!SyncDirectoryOf(log_.private_host)) {
    throw OsFailure("cannot delete download log", log_.name, errno);
  }
}

// ---------------------------------------------------------------- replaces

void UndoJournal::KeepOld(std::string_view given_name, KeepOldAs how, const ContentDigest* read) {
  const Planned planned = PlannedFor(given_name);
  const std::string& name = planned.host;
  const std::string& old_file = planned.old_file;
  OsFileInfo board_file;
  if (OsStat(name.c_str(), &board_file) != 0) {
    Append(kKept, {name, "-1", "-"});
    WritePending();
    return;
  }
  std::optional<ContentDigest> digest = read != nullptr ? std::optional(*read) : DigestOf(name);
  if (!digest) throw OsFailure("cannot keep the old file of", std::string(given_name), errno);
  // Written before the second name exists: a run killed in between has
  // nothing under it, and its file was not replaced yet. Not synced: a
  // killed process loses nothing written, and the plan already names the
  // second name for a power cut.
  Append(kKept, {name, SizeText(*digest), digest->Hex()});
  WritePending();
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
  // A copy has a name before it has all its bytes: the record that tells a
  // copy cut short by a power cut from the old file is on the disk first.
  Sync();
  if (!CopyWithTimes(name, old_file)) {
    int error = errno;
    OsUnlinkUninjected(old_file.c_str());
    throw OsFailure("cannot keep the old file of", name, error);
  }
}

void UndoJournal::Replaced(std::string_view given_name, const ContentDigest* now) {
  const std::string name = PlannedFor(given_name).host;
  std::optional<Content> content = ContentOf(name, now);
  if (!content) throw OsFailure("cannot read", std::string(given_name), errno);
  Append(kNew,
         {name, SizeText(content->digest), content->digest.Hex(), std::to_string(content->mode),
          std::to_string(content->owner), std::to_string(content->group)});
  // Not synced: after a power cut the file it names is as likely to have
  // lost its change as the record.
  WritePending();
}

// ---------------------------------------------------------------- playback

namespace {

void RemoveOrFail(const std::string& path) {
  if (OsUnlinkUninjected(path.c_str()) != 0 && errno != ENOENT) {
    throw OsFailure("cannot remove", path, errno);
  }
}

}  // namespace

namespace {

bool InDirectoryOf(const std::string& path, const std::string& board_file) {
  return HostDirectoryOf(path) == HostDirectoryOf(board_file);
}

// The run's own names beside a board file end so: second names, working
// copies, the new bulletin and the log's private name; and the temporary
// files of the built-in copy are named so.
bool IsScratchEntry(const std::string& path) {
  const size_t slash = LastHostSeparator(path);
  const std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
  return entry.ends_with("$$") || (entry.starts_with(".dlcmd-") && entry.ends_with(".tmp"));
}

// True when the other name of the file at `path` is a copy temporary of
// the built-in copy beside it: a working copy linked there just before the
// copy's rename, as a kill or a power cut leaves it.
bool SharedWithCopyTemporary(const std::string& path) {
  OsFileInfo file;
  if (OsLstat(path.c_str(), &file) != 0 || file.links != 2) return false;
  const std::string dir = HostDirectoryOf(path);
  bool shared = false;
  OsForEachEntry(dir.c_str(), [&](std::string_view entry) {
    if (!entry.starts_with(".dlcmd-") || !entry.ends_with(".tmp")) return;
    OsFileInfo other;
    const std::string other_path = HostPathIn(dir == "." ? "" : dir, entry);
    if (OsLstat(other_path.c_str(), &other) == 0 && other.device == file.device &&
        other.file_id == file.file_id && other.owner == OsUser()) {
      shared = true;
    }
  });
  return shared;
}

Failure NamesNoFileOfItsRun(const std::string& path) {
  return Damaged("damaged: a record names " + ShownPath(path) +
                 ", which is none of its run's files");
}

Failure NotPlayed(const std::string& path, const std::string& why) {
  return Failure("", path, why + "; nothing is played back");
}

}  // namespace

void UndoJournal::CheckBeforePlaying(const Tale& tale) const {
  // The files the plan names: listings, bulletin, archive and log.
  std::vector<std::string> board;
  for (const Tale::Replace& r : tale.replaces) board.push_back(r.host);
  for (const Tale::Appended& a : tale.appends) board.push_back(a.host);
  if (tale.log) board.push_back(tale.log->host);
  auto is_board_file = [&](const std::string& path) {
    return std::find(board.begin(), board.end(), path) != board.end();
  };
  auto beside_board_file = [&](const std::string& path) {
    return std::any_of(board.begin(), board.end(),
                       [&](const std::string& file) { return InDirectoryOf(path, file); });
  };
  // Every name a record acts on or tells of is one of the run's.
  std::vector<std::pair<std::string, const std::string*>> own;  // and its board file
  auto own_beside = [&](const std::string& path, const std::string& file) {
    if (!InDirectoryOf(path, file) || !IsScratchEntry(path) || path == file) {
      throw NamesNoFileOfItsRun(path);
    }
    own.emplace_back(path, &file);
  };
  for (const Tale::Replace& r : tale.replaces) own_beside(r.old_host, r.host);
  if (tale.log) {
    // The private file is the board's log under another name: it is
    // checked as the board files are, not as the run's own.
    own_beside(tale.log->private_host, tale.log->host);
    own.pop_back();
    board.push_back(tale.log->private_host);
  }
  for (const Tale::Made& m : tale.makes) {
    const bool listed =
        std::find(scratch_here_.begin(), scratch_here_.end(), m.host) != scratch_here_.end();
    if (is_board_file(m.host) ||
        !(listed || (IsScratchEntry(m.host) && beside_board_file(m.host)))) {
      throw NamesNoFileOfItsRun(m.host);
    }
    own.emplace_back(m.host, nullptr);
  }
  for (const auto& [host, content] : tale.kept) {
    if (!is_board_file(host)) throw NamesNoFileOfItsRun(host);
  }
  for (const auto& [host, content] : tale.made_content) {
    if (!is_board_file(host)) throw NamesNoFileOfItsRun(host);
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
    if (!planted.empty() && board_file == nullptr && SharedWithCopyTemporary(path)) {
      planted.clear();
    }
    if (!planted.empty()) throw NotPlayed(path, planted);
  }
}

PlaybackReport UndoJournal::Play(const std::vector<Record>& records) {
  const Tale tale = Tale::Of(records);
  if (tale.plan_started) CheckBeforePlaying(tale);
  PlaybackReport report;
  already_counted_.clear();
  if (!tale.plan_started) {
    already_counted_ = tale.counted;
    return report;
  }
  report.found = true;

  // Committed: the commit record, or, once the scan was recorded, the
  // private file gone from a directory that is there.
  bool committed = tale.committed;
  const bool private_exists = tale.log && Exists(tale.log->private_host);
  if (!committed && tale.log && tale.scanned && !tale.no_log && !tale.giving_back_at &&
      !private_exists) {
    if (!DirectoryOfExists(tale.log->private_host)) throw CannotFinish(tale.log->name, ENOENT);
    committed = true;
  }
  report.rolled_forward = committed;

  // Before anything changes: every file and second name the playback acts
  // on can be reached and holds what the journal recorded.
  for (auto it = tale.replaces.rbegin(); it != tale.replaces.rend(); ++it) {
    const Tale::Replace& r = *it;
    auto kept = tale.kept.find(r.host);
    if (kept == tale.kept.end() || !kept->second || tale.decided.count(r.host) != 0) continue;
    const ContentDigest& old = *kept->second;
    auto made = tale.made_content.find(r.host);
    const bool still_old = StartsWith(r.host, old) &&
                           !(made != tale.made_content.end() && Holds(r.host, made->second));
    if (Exists(r.old_host)) {
      // A copy cut short before the replace began is no old file, and goes.
      if (!StartsWith(r.old_host, old) && !still_old) throw MadeForAnotherBoard(r.second_name);
      continue;
    }
    if (committed) continue;
    // Without its second name the file must still be its old one.
    if (!Exists(r.host)) throw CannotFinish(r.name, ENOENT);
    if (!still_old) throw CannotFinish(r.second_name, ENOENT);
  }
  if (!committed && tale.log && !tale.no_log) {
    if (private_exists) {
      if (tale.scanned && !StartsWith(tale.log->private_host, *tale.scanned)) {
        throw MadeForAnotherBoard("the download log " + tale.log->name);
      }
    } else if (!DirectoryOfExists(tale.log->private_host)) {
      throw CannotFinish(tale.log->name, ENOENT);
    }
  }
  if (!committed) {
    for (const Tale::Appended& a : tale.appends) {
      if (!DirectoryOfExists(a.host)) throw CannotFinish(a.name, ENOENT);
    }
  }

  std::vector<std::string> touched;
  std::set<std::string> directories;
  for (const Tale::Replace& r : tale.replaces) directories.insert(HostDirectoryOf(r.host));
  for (const Tale::Appended& a : tale.appends) directories.insert(HostDirectoryOf(a.host));
  if (tale.log) directories.insert(HostDirectoryOf(tale.log->host));

  if (committed) {
    for (const Tale::Replace& r : tale.replaces) {
      if (Exists(r.old_host)) RemoveOrFail(r.old_host);
      touched.push_back(r.host);
    }
  } else {
    TakeBack(tale, report, touched);
  }
  for (const Tale::Made& m : tale.makes) {
    if (Exists(m.host)) RemoveOrFail(m.host);
  }
  RemoveCopyTemporaries(directories);
  touched.push_back(JournalName());
  SyncFileSystemsOf(touched);
  return report;
}

void UndoJournal::TakeBack(const Tale& tale, PlaybackReport& report,
                           std::vector<std::string>& touched) {
  // Late log bytes carried to the log the board writes, the private file
  // not cut back yet: they are in the log once.
  if (tale.carry && tale.log && tale.scanned) {
    const std::string& private_host = tale.log->private_host;
    std::string late;
    if (StateOf(private_host).size > tale.scanned->size &&
        ReadBytes(private_host, tale.scanned->size, tale.carry->late.size, &late) &&
        Sha256::Of(late) == tale.carry->late &&
        FindIn(tale.log->host, tale.carry->log_length, late) >= 0) {
      if (OsTruncate(private_host.c_str(), tale.scanned->size) != 0) {
        throw OsFailure("cannot restore", tale.log->name, errno);
      }
    }
  }
  std::vector<AlreadyCounted> counted = tale.counted;
  for (size_t i = tale.replaces.size(); i-- > 0;) {
    touched.push_back(tale.replaces[i].host);
    TakeBackReplace(tale, i, report, counted);
  }
  for (size_t i = 0; i < tale.appends.size(); ++i) {
    touched.push_back(tale.appends[i].host);
    TakeBackAppend(tale, i);
  }
  const int64_t at = GiveLogBack(tale);
  if (tale.log) touched.push_back(tale.log->host);
  // The counts of earlier nights and of this run's file left as it was now
  // stand where the undo put the private file's bytes in the log.
  // Widest first, so that a stretch inside another of the same file goes.
  std::sort(counted.begin(), counted.end(), [](const AlreadyCounted& a, const AlreadyCounted& b) {
    return a.bytes.size > b.bytes.size;
  });
  for (AlreadyCounted stretch : counted) {
    if (stretch.bytes.size == 0) continue;
    stretch.offset += at;
    const bool covered = std::any_of(
        already_counted_.begin(), already_counted_.end(), [&](const AlreadyCounted& other) {
          return other.host_path == stretch.host_path && other.offset <= stretch.offset &&
                 other.offset + other.bytes.size >= stretch.offset + stretch.bytes.size;
        });
    if (!covered) already_counted_.push_back(stretch);
  }
}

// A replaced file gets its old file back, unless someone changed it since
// the run replaced it; a file the run made where there was none is
// removed.
void UndoJournal::TakeBackReplace(const Tale& tale, size_t index, PlaybackReport& report,
                                  std::vector<AlreadyCounted>& counted) {
  const Tale::Replace& r = tale.replaces[index];
  if (tale.decided.count(r.host) != 0) {
    report.changed_since.push_back(r.name);
    RemoveOrFail(r.old_host);
    return;
  }
  const FileState second = StateOf(r.old_host);
  const FileState now = StateOf(r.host);
  auto kept = tale.kept.find(r.host);
  // Kept, and not replaced yet; or a copy of the old file cut short, the
  // file still the old one (the check before the playback saw to that).
  const bool cut_short = second.exists && kept != tale.kept.end() && kept->second &&
                         !StartsWith(r.old_host, *kept->second);
  if ((second.exists && now.exists && second.SameFile(now)) || cut_short) {
    RemoveOrFail(r.old_host);
    return;
  }
  auto made = tale.made_content.find(r.host);
  const bool replaced = made != tale.made_content.end();
  const bool changed = replaced && now.exists && !Holds(r.host, made->second);
  if (second.exists) {
    if (changed) {
      report.changed_since.push_back(r.name);
      // Its counts stay: the records of the log this run read are in it.
      const ContentDigest read = tale.scanned.value_or(ContentDigest{});
      Append(kCounted, {r.host, "0", SizeText(read), read.Hex()});
      WritePending();
      counted.push_back(AlreadyCounted{r.host, 0, read});
      RemoveOrFail(r.old_host);
    } else {
      if (OsRenameUninjected(r.old_host.c_str(), r.host.c_str()) != 0) {
        throw OsFailure("cannot restore", r.name, errno);
      }
      report.restored += 1;
    }
    return;
  }
  // Without a record of keeping the old file, the plan says whether there
  // was one: a second name of the plan's there is this run's (the run
  // refuses to start beside one).
  const bool had_none = kept != tale.kept.end() ? !kept->second : !r.existed;
  if (!had_none) {
    // Not replaced yet, or given back by an earlier attempt at the undo.
    if (replaced) report.restored += 1;
    return;
  }
  if (now.exists && !changed) {
    RemoveOrFail(r.host);
    report.restored += 1;
  } else if (!now.exists && replaced) {
    report.restored += 1;
  }
}

// The archive is cut back to its old length, and removed where the run made
// it, when the bytes behind that length are the ones this run appended:
// those of its private file.
void UndoJournal::TakeBackAppend(const Tale& tale, size_t index) {
  const Tale::Appended& a = tale.appends[index];
  const FileState now = StateOf(a.host);
  const int64_t old_length = std::max<int64_t>(0, a.old_length);
  if (!now.exists || now.size <= old_length || !tale.log) return;
  std::string appended, ours;
  if (!ReadBytes(a.host, old_length, -1, &appended) ||
      !ReadBytes(tale.log->private_host, 0, static_cast<int64_t>(appended.size()), &ours) ||
      appended != ours) {
    return;  // not this run's: left as it is
  }
  if (a.old_length < 0) {
    RemoveOrFail(a.host);
  } else if (OsTruncate(a.host.c_str(), a.old_length) != 0) {
    throw OsFailure("cannot restore", a.name, errno);
  }
}

// The private file's records go back to the log: by a rename where the
// board has made no new log, else appended to the new one, behind the
// records the board wrote meanwhile. Returns where they stand in the log.
int64_t UndoJournal::GiveLogBack(const Tale& tale) {
  if (!tale.log || tale.no_log) return 0;
  const LogNames& log = *tale.log;
  if (!Exists(log.private_host)) return tale.given_back_at.value_or(0);
  std::string bytes;
  if (!ReadBytes(log.private_host, 0, -1, &bytes)) {
    throw OsFailure("cannot restore", log.name, errno);
  }
  int64_t at = -1;
  if (tale.given_back_at) {
    at = *tale.given_back_at;
  } else if (tale.giving_back_at && !bytes.empty()) {
    at = FindIn(log.host, *tale.giving_back_at, bytes);  // appended before a kill
  }
  if (at < 0) {
    const FileState now = StateOf(log.host);
    Append(kGivingBack, {std::to_string(now.exists ? now.size : -1)});
    WritePending();
    if (!now.exists &&
        OsRenameNoReplaceUninjected(log.private_host.c_str(), log.host.c_str()) == 0) {
      Append(kGivenBackAt, {"0"});
      WritePending();
      SyncDirectoryOf(log.host);
      return 0;
    }
    if (!AppendDurably(log.host, bytes, /*injectable=*/false)) {
      throw OsFailure("cannot restore", log.name, errno);
    }
    at =
        bytes.empty() ? StateOf(log.host).size : FindIn(log.host, now.exists ? now.size : 0, bytes);
    if (at < 0) throw Failure("cannot restore", log.name, "its records were not found in it");
  }
  Append(kGivenBackAt, {std::to_string(at)});
  WritePending();
  RemoveOrFail(log.private_host);
  SyncDirectoryOf(log.private_host);
  return at;
}

void UndoJournal::Settle() {
  pending_.clear();
  planned_files_.clear();
  made_.clear();
  planned_ = false;
  plan_ended_ = false;
  log_ = LogNames{};
  scanned_.reset();
  if (already_counted_.empty()) {
    if (OsResize(fd_.get(), 0) != 0 || OsFsync(fd_.get()) != 0) {
      throw OsFailure("cannot write run journal", JournalName(), errno);
    }
  } else {
    // Appended and closed by the settled record: a power cut in between
    // leaves the section unsettled, and the next playback settles it again.
    for (const AlreadyCounted& c : already_counted_) {
      Append(kStanding, {c.host_path, std::to_string(c.offset), SizeText(c.bytes), c.bytes.Hex()});
    }
    Append(kSettled, {});
    Sync();
  }
  settled_ = true;
}

PlaybackReport UndoJournal::PlayBack(const std::vector<std::string>& scratch_here) {
  scratch_here_.clear();
  for (const std::string& name : scratch_here) scratch_here_.push_back(HostPathOf(name));
  const std::vector<Record> records = ReadAll();
  // The usual night: no journal was left, and nothing is written for it.
  if (records.empty()) return PlaybackReport{};
  PlaybackReport report = Play(records);
  if (report.found) Settle();
  return report;
}

void UndoJournal::Commit(const std::vector<std::string>& left_to_commands) {
  Append(kCommitted, {});
  try {
    Sync();
  } catch (const Failure&) {
    // Where the log was removed, that tells the next run as much; a night
    // without a log commits by this record alone.
    if (!scanned_ || scanned_->size == 0) throw;
  }
  committed_ = true;
  for (const auto& [name, planned] : planned_files_) {
    if (!planned.old_file.empty()) OsUnlinkUninjected(planned.old_file.c_str());
  }
  for (const MadeFile& made : made_) {
    if (std::find(left_to_commands.begin(), left_to_commands.end(), made.name) ==
        left_to_commands.end()) {
      OsUnlinkUninjected(made.host.c_str());
    }
  }
}

void UndoJournal::LeaveAsFound() noexcept {
  if (made_here_ && !planned_ && pending_.empty() && OsEndOf(fd_.get()) == 0) {
    OsUnlinkUninjected(JournalName().c_str());
  }
  fd_ = UniqueFd();
}

void UndoJournal::Finish() noexcept {
  // Removed while still locked: a run that opened it meanwhile sees that
  // the name no longer reaches its file and opens the journal anew.
  if (committed_ || (settled_ && already_counted_.empty())) {
    OsUnlinkUninjected(JournalName().c_str());
  }
  fd_ = UniqueFd();
}

PlaybackReport UndoJournal::Undo() noexcept {
  try {
    if (planned_ && !plan_ended_) {
      // The plan never reached the disk whole: the run has changed nothing,
      // and its records go again.
      pending_.clear();
      if (OsResize(fd_.get(), std::max<int64_t>(0, plan_starts_at_)) != 0) {
        throw OsFailure("cannot write run journal", JournalName(), errno);
      }
      planned_ = false;
    }
    if (!pending_.empty()) Sync();
    const std::vector<Record> records = ReadAll();
    if (records.empty()) {
      settled_ = true;
      return PlaybackReport{};
    }
    PlaybackReport report = Play(records);
    if (report.found) Settle();
    return report;
  } catch (...) {
    // What could not be taken back stays in the journal for the next run.
    return PlaybackReport{};
  }
}

}  // namespace dlcount
