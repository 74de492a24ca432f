/*
 * Reads, writes, deletes and syncs files under names in the old style, turning failures into
 * exceptions that carry the name as the caller gave it. Each opening function resolves the name,
 * opens a descriptor, enters it in open_files and hands it to a movable object that owns it;
 * closing takes it out again. Deletion consults that list to refuse files still open in this
 * process. OutputFile collects bytes in a buffer, so write errors can surface as late as Flush or
 * Close, and an explicit Close is needed to hear of them, because destructors ignore errors.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/file_names.h"
#include "platform/os_calls.h"

namespace dlcount {

namespace {

constexpr size_t kOutputBufferSize = 64 * 1024;

std::string Doing(const char* verb, std::string_view what) {
  std::string text = verb;
  if (!what.empty()) {
    text += ' ';
    text += what;
  }
  return text;
}

// The files this process has open, so that deleting one of them fails as it
// did on the old platform instead of pulling it away from under the run.
// Which file a descriptor holds is asked only when something is deleted.
std::vector<int> open_files;

void Register(int fd) { open_files.push_back(fd); }

// The last element fills the gap, as the order of the list carries no meaning.
void Unregister(int fd) {
  for (size_t i = 0; i < open_files.size(); ++i) {
    if (open_files[i] == fd) {
      open_files[i] = open_files.back();
      open_files.pop_back();
      return;
    }
  }
}

// Compares device and inode rather than names, so a file opened under one name is also recognised
// through a hard link or another spelling.
bool IsOpenHere(const struct stat& st) {
  for (int fd : open_files) {
    struct stat open_st;
    if (::fstat(fd, &open_st) == 0 && open_st.st_dev == st.st_dev && open_st.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

// Turns a refused name into a Failure. With kWrite the last component must also be a valid short
// name; kRead accepts longer ones.
std::string Resolve(std::string_view name, NameUse use, const char* verb,
                    std::string_view what) {
  std::string host_path, reason;
  if (!ResolveName(name, use, &host_path, &reason)) {
    throw Failure(Doing(verb, what), std::string(name), reason);
  }
  return host_path;
}

// Closes a registered descriptor; throws on an error.
void CloseChecked(int* fd, const std::string& name, const std::string& what) {
  if (*fd < 0) return;
  // The descriptor is given up before the close is tried. If closing fails and throws, the
  // destructor then finds -1 and does not close a number that the system may have handed out
  // again.
  int closing = *fd;
  *fd = -1;
  Unregister(closing);
  if (OsClose(closing) != 0) throw OsFailure(Doing("cannot close", what), name, errno);
}

// Closes a registered descriptor on the unwinding road, errors ignored.
void CloseQuietly(int* fd) {
  if (*fd < 0) return;
  Unregister(*fd);
  ::close(*fd);
  *fd = -1;
}

}  // namespace

// ---------------------------------------------------------------- InputFile

InputFile InputFile::Open(std::string_view name, std::string_view what) {
  std::string host_path = Resolve(name, NameUse::kRead, "cannot open", what);
  int fd = OsOpen(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OsFailure(Doing("cannot open", what), std::string(name), errno);
  Register(fd);
  return InputFile(fd, std::string(name), std::string(what));
}

InputFile::InputFile(int fd, std::string name, std::string what)
    : fd_(fd), name_(std::move(name)), what_(std::move(what)) {}

// The list of open files holds descriptor numbers, not objects, so a move needs no new
// registration. Setting the source to -1 keeps its destructor from closing the file.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), name_(std::move(other.name_)), what_(std::move(other.what_)) {
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed first, and errors are dropped because this operator is
    // noexcept.
    CloseQuietly(&fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    name_ = std::move(other.name_);
    what_ = std::move(other.what_);
  }
  return *this;
}

InputFile::~InputFile() { CloseQuietly(&fd_); }

size_t InputFile::Read(char* buffer, size_t size) {
  // No system call has failed here, so the error is supplied by hand.
  if (fd_ < 0) throw OsFailure(Doing("cannot read", what_), name_, EBADF);
  ssize_t n = OsRead(fd_, buffer, size);
  if (n < 0) throw OsFailure(Doing("cannot read", what_), name_, errno);
  return static_cast<size_t>(n);
}

int64_t InputFile::Length() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    throw OsFailure(Doing("cannot read", what_), name_, fd_ < 0 ? EBADF : errno);
  }
  return static_cast<int64_t>(st.st_size);
}

void InputFile::Close() { CloseChecked(&fd_, name_, what_); }

// --------------------------------------------------------------- OutputFile

OutputFile OutputFile::Create(std::string_view name, std::string_view what) {
  // An existing file is emptied in place and keeps its inode, so other hard links to it see the
  // new contents too. CreateNew is the one to use when they must not.
  std::string host_path = Resolve(name, NameUse::kWrite, "cannot create", what);
  DirectoryChange change(host_path);
  int fd = OsOpen(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw OsFailure(Doing("cannot create", what), std::string(name), errno);
  change.Done(true);
  Register(fd);
  return OutputFile(fd, std::string(name), std::string(what));
}

OutputFile OutputFile::CreateNew(std::string_view name, std::string_view what) {
  std::string host_path = Resolve(name, NameUse::kWrite, "cannot create", what);
  // O_EXCL makes the open fail if the name exists, even as a dangling link. Attempts run from 0 to
  // 8: at most nine opens with eight removals between them, after which EEXIST is reported.
  for (int attempt = 0;; ++attempt) {
    DirectoryChange change(host_path);
    int fd = OsOpen(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      change.Done(true);
      Register(fd);
      return OutputFile(fd, std::string(name), std::string(what));
    }
    // A file of that name is removed, not emptied: it may be a leftover that
    // shares its bytes with a file of the board. Another program creating
    // the name again meanwhile gets a few more tries.
    if (errno != EEXIST || attempt >= 8) {
      throw OsFailure(Doing("cannot create", what), std::string(name), errno);
    }
    struct stat st;
    // lstat does not follow links, so a link to a directory is removed like a file, while a real
    // directory is refused.
    if (::lstat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      throw OsFailure(Doing("cannot create", what), std::string(name), EISDIR);
    }
    DirectoryChange removal(host_path);
    // ENOENT means someone else removed the name first, which serves just as well.
    if (OsUnlink(host_path.c_str()) != 0 && errno != ENOENT) {
      throw OsFailure(Doing("cannot create", what), std::string(name), errno);
    }
    removal.Done(false);
  }
}

OutputFile::OutputFile(int fd, std::string name, std::string what)
    : fd_(fd), name_(std::move(name)), what_(std::move(what)) {
  buffer_.reserve(kOutputBufferSize);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)),
      what_(std::move(other.what_)) {
  other.fd_ = -1;
  // A moved-from string has unspecified contents, so it is emptied explicitly.
  other.buffer_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Bytes still buffered for the old file are written to it before the new one is taken over.
    Abandon();
    fd_ = other.fd_;
    other.fd_ = -1;
    buffer_ = std::move(other.buffer_);
    other.buffer_.clear();
    name_ = std::move(other.name_);
    what_ = std::move(other.what_);
  }
  return *this;
}

OutputFile::~OutputFile() { Abandon(); }

// Used by the destructor and by move assignment, neither of which may throw. It therefore calls
// write directly and gives up silently on an error; a caller who must know that the bytes arrived
// calls Close first.
void OutputFile::Abandon() {
  if (fd_ < 0) return;
  // A stop is unwinding: what the run wrote so far still reaches the file.
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    // An interrupted write has written nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  CloseQuietly(&fd_);
}

// Splits the input wherever the buffer fills. With 65,000 bytes waiting and 1,000 arriving, room
// is 536: that many are added, the full 65,536 are flushed, and the other 464 start the next
// buffer. An exception here may thus concern bytes from earlier calls.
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
  if (fd_ < 0) throw OsFailure(Doing("cannot write", what_), name_, EBADF);
  bool written = OsWriteAll(fd_, buffer_.data(), buffer_.size());
  // Saved at once, since later calls may change errno.
  int error = errno;
  // Bytes that could not be written are dropped: the run stops on this
  // failure, and the destructor must not try them again.
  buffer_.clear();
  if (!written) throw OsFailure(Doing("cannot write", what_), name_, error);
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  // If this throws, the descriptor is still open and the buffer empty, so the destructor has
  // nothing left to do but close it.
  Flush();
  CloseChecked(&fd_, name_, what_);
}

// --------------------------------------------------------------- RecordFile

RecordFile RecordFile::Open(std::string_view name, std::string_view what) {
  // There is no O_TRUNC below, so existing records are kept, and a missing file is created.
  std::string host_path = Resolve(name, NameUse::kWrite, "cannot open", what);
  DirectoryChange change(host_path);
  int fd = OsOpen(host_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) change.Done(true);
  int write_error = 0;
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A write-protected file is still read; its first write then fails.
    write_error = errno;
    fd = OsOpen(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    // Puts back the error of the first attempt, so that the message tells why the file could not
    // be opened for writing and not why the second try failed.
    if (fd < 0) errno = write_error;
  }
  if (fd < 0) throw OsFailure(Doing("cannot open", what), std::string(name), errno);
  Register(fd);
  RecordFile file(fd, std::string(name), std::string(what));
  file.write_error_ = write_error;
  return file;
}

RecordFile::RecordFile(int fd, std::string name, std::string what)
    : fd_(fd), name_(std::move(name)), what_(std::move(what)) {}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(other.fd_),
      write_error_(other.write_error_),
      name_(std::move(other.name_)),
      what_(std::move(other.what_)) {
  other.fd_ = -1;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly(&fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    write_error_ = other.write_error_;
    name_ = std::move(other.name_);
    what_ = std::move(other.what_);
  }
  return *this;
}

RecordFile::~RecordFile() { CloseQuietly(&fd_); }

void RecordFile::WriteAt(int64_t offset, std::string_view bytes) {
  if (fd_ < 0) throw OsFailure(Doing("cannot write", what_), name_, EBADF);
  // Reports the refusal remembered by Open. A file opened for reading alone thus fails at its
  // first write, with the original error.
  if (write_error_ != 0) throw OsFailure(Doing("cannot write", what_), name_, write_error_);
  if (!OsWriteAllAt(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset))) {
    throw OsFailure(Doing("cannot write", what_), name_, errno);
  }
}

size_t RecordFile::ReadAt(int64_t offset, char* buffer, size_t size) {
  if (fd_ < 0) throw OsFailure(Doing("cannot read", what_), name_, EBADF);
  ssize_t n = OsReadAt(fd_, buffer, size, static_cast<off_t>(offset));
  if (n < 0) throw OsFailure(Doing("cannot read", what_), name_, errno);
  return static_cast<size_t>(n);
}

void RecordFile::Close() { CloseChecked(&fd_, name_, what_); }

// ------------------------------------------------------------------ Deleting

namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// `*` and `?` against a whole name, ASCII letters in either case.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  // Position of the latest `*` and of the name character to retry from. On a mismatch that star
  // takes one character more. For `*.DAT` against `A.B.DAT`, the first dot matches but `B` does
  // not match `D`; the star grows until it covers `A.B`, and the rest fits. Earlier stars need no
  // second look.
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || (pattern[p] != '*' && FoldAscii(pattern[p]) == FoldAscii(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so what remains of the pattern may consist of stars alone.
  return p == pattern.size();
}

// As the old platform's wildcards: `NAME.*` also matches NAME without any
// extension, so `*.*` is every file. Names starting with a dot are hidden
// from a pattern that does not start with one.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  if (GlobMatch(pattern, name)) return true;
  // `README.*` fails against `README` for want of a dot, so the pattern is tried again as
  // `README`. A name with a dot in it gets no second try.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

void DeleteOne(const std::string& host_path, const struct stat& st, std::string_view pattern,
               std::string_view what) {
  // Checked before anything changes. The messages carry the caller's pattern, not the host path of
  // the single match.
  if (IsOpenHere(st)) {
    throw Failure(Doing("cannot delete", what), std::string(pattern), "file is still open");
  }
  DirectoryChange change(host_path);
  if (OsUnlink(host_path.c_str()) != 0) {
    throw OsFailure(Doing("cannot delete", what), std::string(pattern), errno);
  }
  change.Done(false);
}

}  // namespace

int DeleteFiles(std::string_view pattern, std::string_view what) {
  size_t last_separator = pattern.find_last_of("/\\");
  // Splits the pattern into directory and last part: for `C:\TMP\*.BAK` it is 7, leaving `*.BAK`.
  // Wildcards count in the last part only; those in the directory part are taken literally.
  size_t last_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
  if (last_separator == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':' &&
      ((pattern[0] >= 'a' && pattern[0] <= 'z') || (pattern[0] >= 'A' && pattern[0] <= 'Z'))) {
    // In `C:*.TMP` the drive letter is followed directly by the name, so the name starts at 2.
    last_start = 2;
  }
  std::string_view last = pattern.substr(last_start);
  if (last.find_first_of("*?") == std::string_view::npos) {
    std::string host_path = Resolve(pattern, NameUse::kRead, "cannot delete", what);
    struct stat st;
    if (::stat(host_path.c_str(), &st) != 0) {
      throw OsFailure(Doing("cannot delete", what), std::string(pattern), errno);
    }
    // stat follows links, so a link to a regular file passes, and the unlink then removes the link
    // and not its target.
    if (!S_ISREG(st.st_mode)) {
      throw OsFailure(Doing("cannot delete", what), std::string(pattern),
                      S_ISDIR(st.st_mode) ? EISDIR : EPERM);
    }
    DeleteOne(host_path, st, pattern, what);
    return 1;
  }

  std::string dir = ".";
  std::string_view dir_name = pattern.substr(0, last_start);
  // A bare drive letter means the current directory, which dir already names.
  if (!dir_name.empty() && !(dir_name.size() == 2 && dir_name[1] == ':')) {
    dir = Resolve(dir_name, NameUse::kRead, "cannot delete", what);
  }
  // Names are collected first and deleted afterwards, because removing entries while readdir is
  // still running may affect what it returns.
  std::vector<std::string> matches;
  if (DIR* stream = ::opendir(dir.c_str())) {
    while (struct dirent* entry = ::readdir(stream)) {
      if (WildcardMatch(last, entry->d_name)) matches.emplace_back(entry->d_name);
    }
    ::closedir(stream);
  } else if (errno != ENOENT) {
    // A missing directory is not reported here; it leaves no matches and ends in the ENOENT below.
    throw OsFailure(Doing("cannot delete", what), std::string(pattern), errno);
  }
  // readdir gives no fixed order. Sorting makes it predictable which files are already gone if a
  // later deletion throws.
  std::sort(matches.begin(), matches.end());
  int deleted = 0;
  for (const std::string& match : matches) {
    std::string host_path = dir == "." ? match : (dir.back() == '/' ? dir + match : dir + "/" + match);
    struct stat st;
    // Directories and names that have vanished since the listing are passed over and not counted.
    if (::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    DeleteOne(host_path, st, pattern, what);
    ++deleted;
  }
  if (deleted == 0) {
    throw OsFailure(Doing("cannot delete", what), std::string(pattern), ENOENT);
  }
  return deleted;
}

// Syncs the whole file system that holds the file, once per device and object. Call it after the
// last write to that device, buffers flushed, since later additions on the same device do nothing.
// Names that are empty, refused or missing are skipped without an error.
void FileSystemSync::Add(std::string_view name, std::string_view what) {
  std::string host_path, reason;
  if (name.empty() || !ResolveName(name, NameUse::kRead, &host_path, &reason)) return;
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return;
  const uint64_t device = static_cast<uint64_t>(st.st_dev);
  if (std::find(synced_.begin(), synced_.end(), device) != synced_.end()) return;
  // Any file of the file system will do: the file itself, or else its
  // directory (a bulletin may be writable only).
  int fd = OsOpen(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    fd = OsOpen(HostDirectoryOf(host_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The device is not recorded, so another file on it can still bring about the sync.
    if (fd < 0) return;
  }
  UniqueFd owner(fd);
  if (OsSyncFileSystem(fd) != 0) throw OsFailure(Doing("cannot write", what), std::string(name), errno);
  synced_.push_back(device);
}

// True for directories as well; false for a refused name or a link whose target is missing.
bool FileExists(std::string_view name) {
  std::string host_path, reason;
  if (!ResolveName(name, NameUse::kRead, &host_path, &reason)) return false;
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0;
}

}  // namespace dlcount
