/*
 * Opens, reads, writes and syncs the run's files. A name is first resolved to a host path, the
 * path is opened, and the descriptor goes into an OpenFile that carries the name and role used in
 * later failures. Input can pass a tap on its way to the caller, while output gathers in a buffer
 * that reaches the file when it fills, on Flush or Close, or when the object is destroyed. Files
 * that must be the run's own are opened or removed through own_files.h, which reports a refusal as
 * a text separate from errno.
 */
#include "platform/files/files.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/base/failure.h"
#include "platform/base/os_calls.h"
#include "platform/files/file_names.h"
#include "platform/files/open_files.h"
#include "platform/files/own_files.h"

namespace dlcount {

void DigestOfReads::BytesRead(int64_t, std::string_view bytes) {
  // The limit counts the bytes held plus the new ones: 1,000,000 held and 48,576 more make exactly
  // 1,048,576 and are still held, while one further byte starts the streaming.
  if (!streamed_ && held_.size() + bytes.size() <= kHeldAtMost) {
    held_.append(bytes);
    return;
  }
  if (!streamed_) {
    sha_.Update(held_);
    // Digest() adds held_ after sha_, so bytes left here would be counted twice.
    held_ = std::string();
    streamed_ = true;
  }
  sha_.Update(bytes);
}

ContentDigest DigestOfReads::Digest() const {
  // Works on a copy, so that reads can go on afterwards and a second call gives the same digest.
  Sha256 all = sha_;
  all.Update(held_);
  return all.Digest();
}

namespace {
constexpr size_t kOutputBufferSize = 64 * 1024;
}  // namespace

// ---------------------------------------------------------------- InputFile

InputFile InputFile::Open(std::string_view name, std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kRead, FileDoing("cannot open", what));
  int fd = OsOpen(host_path.c_str(), kOsRead);
  if (fd < 0) throw OsFailure(FileDoing("cannot open", what), std::string(name), errno);
  return InputFile(OpenFile(fd, std::string(name), std::string(what)));
}

InputFile InputFile::OpenFor(std::string_view name, std::string_view shown_name,
                             std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kRead, FileDoing("cannot open", what));
  int fd = OsOpen(host_path.c_str(), kOsRead);
  if (fd < 0) throw OsFailure(FileDoing("cannot open", what), std::string(shown_name), errno);
  return InputFile(OpenFile(fd, std::string(shown_name), std::string(what)));
}

size_t InputFile::Read(char* buffer, size_t size) {
  int64_t n = OsRead(file_.FdFor("cannot read"), buffer, size);
  if (n < 0) throw file_.Failed("cannot read", errno);
  // The tap gets the offset where these bytes begin, so read_ is advanced only afterwards: two
  // reads of 4 bytes report offsets 0 and 4. A read that returns 0 does not reach the tap.
  if (tap_ != nullptr && n > 0) tap_->BytesRead(read_, std::string_view(buffer, n));
  read_ += n;
  return static_cast<size_t>(n);
}

std::string InputFile::ReadToEnd() {
  std::string bytes;
  char buffer[1 << 16];
  for (size_t got; (got = Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

int64_t InputFile::Length() const {
  OsFileInfo info;
  if (OsFstat(file_.FdFor("cannot read"), &info) != 0) throw file_.Failed("cannot read", errno);
  return info.size;
}

void InputFile::Close() { file_.Close(); }

void SyncFile(std::string_view name, std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kRead, FileDoing("cannot write", what));
  int fd = OsOpen(host_path.c_str(), kOsRead);
  if (fd < 0) throw OsFailure(FileDoing("cannot write", what), std::string(name), errno);
  const bool synced = OsFsync(fd) == 0;
  // Saved at once because OsClose may change errno. When both calls fail, the sync error is the
  // one reported.
  const int error = errno;
  if (OsClose(fd) != 0 || !synced) {
    throw OsFailure(FileDoing("cannot write", what), std::string(name), synced ? errno : error);
  }
}

void AppendToFile(std::string_view name, std::string_view bytes, std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kRead, FileDoing("cannot write", what));
  // Opened without kOsCreate, so a missing file is a failure and is not made here.
  int fd = OsOpen(host_path.c_str(), kOsWrite | kOsAppend);
  if (fd < 0) throw OsFailure(FileDoing("cannot write", what), std::string(name), errno);
  const bool written = OsWriteAll(fd, bytes.data(), bytes.size());
  const int error = errno;
  if (OsClose(fd) != 0 || !written) {
    throw OsFailure(FileDoing("cannot write", what), std::string(name), written ? errno : error);
  }
}

// --------------------------------------------------------------- OutputFile

OutputFile OutputFile::Create(std::string_view name, std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kWrite, FileDoing("cannot create", what));
  DirectoryChange change(host_path);
  // Emptied only when it is a file of the run's own (own_files.h).
  std::string planted;
  int fd = OpenOwnFile(host_path, kOsWrite | kOsCreate | kOsTruncate, 0666, &planted);
  // Tested before fd, because a refused file also comes back as -1 with EEXIST, and the reason
  // text would be lost behind the plain system error.
  if (!planted.empty()) throw Failure(FileDoing("cannot create", what), std::string(name), planted);
  if (fd < 0) throw OsFailure(FileDoing("cannot create", what), std::string(name), errno);
  change.Done(true);
  return OutputFile(OpenFile(fd, std::string(name), std::string(what)));
}

OutputFile OutputFile::CreateNew(std::string_view name, std::string_view what,
                                 std::string_view belongs_to) {
  std::string host_path = ResolveOrFail(name, NameUse::kWrite, FileDoing("cannot create", what));
  // Attempts 0 to 7 may each remove a file and go round again; attempt 8 only tries the open, so
  // there are at most nine opens and eight removals.
  for (int attempt = 0;; ++attempt) {
    DirectoryChange change(host_path);
    int fd = OsOpen(host_path.c_str(), kOsWrite | kOsCreate | kOsExclusive | kOsNoFollow, 0666);
    if (fd >= 0) {
      change.Done(true);
      return OutputFile(OpenFile(fd, std::string(name), std::string(what)));
    }
    // A file of that name is removed, not emptied: it may be a leftover that
    // shares its bytes with a file of the board. Another program creating
    // the name again meanwhile gets a few more tries.
    if (errno != EEXIST || attempt >= 8) {
      throw OsFailure(FileDoing("cannot create", what), std::string(name), errno);
    }
    OsFileInfo info;
    // A directory gets its own error here; RemoveOwnFile would refuse it as something possibly
    // planted.
    if (OsLstat(host_path.c_str(), &info) == 0 && info.kind == OsFileKind::kDirectory) {
      throw OsFailure(FileDoing("cannot create", what), std::string(name), EISDIR);
    }
    OsFileInfo board_file;
    // When the board file cannot be looked up, the leftover has to pass the stricter test for the
    // run's own files.
    const bool of_board =
        !belongs_to.empty() && OsStat(HostPathOf(belongs_to).c_str(), &board_file) == 0;
    DirectoryChange removal(host_path);
    std::string planted;
    if (RemoveOwnFile(host_path, &planted, of_board ? &board_file : nullptr) != 0) {
      if (!planted.empty())
        throw Failure(FileDoing("cannot create", what), std::string(name), planted);
      throw OsFailure(FileDoing("cannot create", what), std::string(name), errno);
    }
    removal.Done(false);
  }
}

InputFile InputFile::OpenOwn(std::string_view name, std::string_view what) {
  std::string host_path = ResolveOrFail(name, NameUse::kRead, FileDoing("cannot open", what));
  std::string planted;
  int fd = OpenOwnFile(host_path, kOsRead, 0, &planted);
  if (!planted.empty()) throw Failure(FileDoing("cannot open", what), std::string(name), planted);
  if (fd < 0) throw OsFailure(FileDoing("cannot open", what), std::string(name), errno);
  return InputFile(OpenFile(fd, std::string(name), std::string(what)));
}

OutputFile::OutputFile(OpenFile file) : file_(std::move(file)) {
  buffer_.reserve(kOutputBufferSize);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::move(other.file_)), buffer_(std::move(other.buffer_)) {
  // A moved-from string may still hold bytes, so it is emptied explicitly. The other object's
  // descriptor is already -1, which makes its destructor do nothing.
  other.buffer_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The file held until now gets its buffered bytes and is closed before its members are
    // overwritten; otherwise those bytes would be lost.
    Abandon();
    file_ = std::move(other.file_);
    buffer_ = std::move(other.buffer_);
    other.buffer_.clear();
  }
  return *this;
}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Abandon() {
  // Covers both a file already closed and one moved from, so the destructor can call this in any
  // state.
  if (file_.fd() < 0) return;
  // A stop is unwinding: what the run wrote so far still reaches the file.
  (void)OsWriteAllUninjected(file_.fd(), buffer_.data(), buffer_.size());
  buffer_.clear();
  file_.CloseQuietly();
}

// The buffer is never full when this returns, so there is room at the start of each round and the
// loop moves on. With 65,000 bytes buffered, a piece of 1,000 gives 536 to fill the 65,536, which
// are flushed, and the other 464 stay buffered.
void OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t room = kOutputBufferSize - buffer_.size();
    size_t take = std::min(room, bytes.size());
    buffer_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (buffer_.size() == kOutputBufferSize) Flush();
  }
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  bool written = OsWriteAll(file_.FdFor("cannot write"), buffer_.data(), buffer_.size());
  // Kept before the buffer is touched, so that the failure reports the error of the write.
  int error = errno;
  // Bytes that could not be written are dropped: the run stops on this
  // failure, and the destructor must not try them again.
  buffer_.clear();
  if (!written) throw file_.Failed("cannot write", error);
}

void OutputFile::Close() {
  if (file_.fd() < 0) return;
  // If this throws, the descriptor is still open; the destructor then finds an empty buffer and
  // only closes the file.
  Flush();
  file_.Close();
}

void FileSystemSync::Add(std::string_view name, std::string_view what) {
  std::string host_path, reason;
  if (name.empty() || !ResolveName(name, NameUse::kRead, &host_path, &reason)) return;
  OsFileInfo info;
  if (OsStat(host_path.c_str(), &info) != 0) return;
  const uint64_t device = info.device;
  // The device number stands for the file system, so two files on one device share one entry.
  const bool synced = std::find(synced_.begin(), synced_.end(), device) != synced_.end();
  if (synced && OsSyncCoversFileSystem()) return;
  // Where each file is written out by itself (Windows), a file system
  // written out once is written out again for each file, uncounted: a run
  // counts its calls alike on every host.
  auto open = synced ? OsOpenUninjected : OsOpen;
  // Any file of the file system will do: the file itself, or else its
  // directory (a bulletin may be writable only).
  int fd = open(host_path.c_str(), kOsRead | kOsNonBlocking, 0);
  if (fd < 0) {
    fd = open(HostDirectoryOf(host_path).c_str(), kOsRead | kOsDirectory, 0);
    if (fd < 0) return;
  }
  // Closes the descriptor on every way out, including the throw below.
  UniqueFd owner(fd);
  if ((synced ? OsSyncFileSystemUninjected(fd) : OsSyncFileSystem(fd)) != 0)
    throw OsFailure(FileDoing("cannot write", what), std::string(name), errno);
  // Recorded only after success, so a device whose sync failed is tried in full by a later Add.
  if (!synced) synced_.push_back(device);
}

}  // namespace dlcount
