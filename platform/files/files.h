// Files of the run. Every name is written as for the old platform and reaches
// the host through the file-name layer (file_names.h). Every file but the
// configuration file is opened shared: no lock is taken. The tally file is a
// RecordFile (record_file.h); files are deleted by DeleteFiles
// (wildcard_delete.h).
//
// All failures throw Failure("cannot <verb> <what>", name, reason), where
// `what` is the caller's word for the file ("download log", "listing") and
// `name` the name as the caller gave it.
#ifndef DLCOUNT_PLATFORM_FILES_FILES_H_
#define DLCOUNT_PLATFORM_FILES_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/sha256.h"
#include "platform/files/open_files.h"
#include "platform/files/record_file.h"
#include "platform/files/wildcard_delete.h"

namespace dlcount {

// What sees the bytes of a file as they are read: a digest of them.
class ReadTap {
 public:
  virtual ~ReadTap() = default;
  // `bytes` were read next, from the file's byte `offset` on.
  virtual void BytesRead(int64_t offset, std::string_view bytes) = 0;
};

// The digest of the bytes read, worked out when it is asked for: up to
// 1 MiB of them are held meanwhile, so that a file whose digest is never
// needed (a listing that comes back as it was) costs a copy, not a digest.
class DigestOfReads : public ReadTap {
 public:
  void BytesRead(int64_t offset, std::string_view bytes) override;
  ContentDigest Digest() const;

 private:
  static constexpr size_t kHeldAtMost = 1 << 20;
  std::string held_;       // the bytes read, not yet digested
  bool streamed_ = false;  // past kHeldAtMost: every byte goes to sha_ as read
  Sha256 sha_;
};

// A file opened for sequential reading.
class InputFile {
 public:
  // Opens an existing file. Throws Failure("cannot open <what>", ...).
  static InputFile Open(std::string_view name, std::string_view what);
  // Opens the file at `name`, named `shown_name` in every message: a file
  // read in the place of another (the log under its private name).
  static InputFile OpenFor(std::string_view name, std::string_view shown_name,
                           std::string_view what);
  // The same for a file of the run's own: never through a symbolic link,
  // and only a regular file of this run's user with no other name
  // (own_files.h); anything else throws Failure("cannot open <what>", name,
  // why it may have been planted).
  static InputFile OpenOwn(std::string_view name, std::string_view what);

  // Every byte Read() returns from now on passes `tap` (null: none) too.
  void set_tap(ReadTap* tap) { tap_ = tap; }

  // Reads up to `size` bytes at the current position; returns 0 at the
  // physical end (a later call may find bytes appended meanwhile).
  // Throws Failure("cannot read <what>", ...).
  size_t Read(char* buffer, size_t size);

  // Every byte from the current position to the physical end. Throws as
  // Read does.
  std::string ReadToEnd();

  // The file's length in bytes now. Throws Failure on error.
  int64_t Length() const;

  // Closes the file. Throws Failure("cannot close <what>", ...).
  void Close();

  const std::string& name() const { return file_.name(); }
  const std::string& what() const { return file_.what(); }

 private:
  explicit InputFile(OpenFile file) : file_(std::move(file)) {}
  OpenFile file_;
  ReadTap* tap_ = nullptr;
  int64_t read_ = 0;  // bytes read so far
};

// A file created, or emptied when it exists, for sequential writing. Output
// is buffered (64 KiB); the destructor writes what is buffered and closes,
// ignoring errors (it runs while a stop unwinds), so call Close() on the
// normal road. Close() checks every write and the close but does not force
// the bytes to disk.
class OutputFile {
 public:
  // The last component of `name` must be a valid short name. An existing
  // file is emptied only when it is of the run's own (own_files.h), never
  // through a symbolic link. Throws Failure("cannot create <what>", ...),
  // whose reason says why a file that is not the run's may have been
  // planted.
  static OutputFile Create(std::string_view name, std::string_view what);

  // The same, but always as a new file: an existing file of that name is
  // removed first instead of emptied, so that another name it may share its
  // bytes with keeps them; it must be the run's, or, for a working copy of
  // the board file `belongs_to`, a name of that file or of its owner.
  static OutputFile CreateNew(std::string_view name, std::string_view what,
                              std::string_view belongs_to = {});

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  // Appends bytes to the buffer, writing it out when it is full.
  // Throws Failure("cannot write <what>", ...).
  void Write(std::string_view bytes);

  // Writes everything buffered. Throws Failure("cannot write <what>", ...).
  void Flush();

  // Flush(), then close. Throws Failure on either.
  void Close();

 private:
  explicit OutputFile(OpenFile file);
  // Writes what is buffered and closes, ignoring errors.
  void Abandon();
  OpenFile file_;
  std::string buffer_;
};

// Writes the bytes of the existing file `name` out to the disk and waits
// for it. Throws Failure("cannot write <what>", ...).
void SyncFile(std::string_view name, std::string_view what);

// Appends all of `bytes` to the existing file `name` in one write at its
// end, as another appender would. Throws Failure("cannot write <what>", ...).
void AppendToFile(std::string_view name, std::string_view bytes, std::string_view what);

// Writes out to the disk everything of the file systems that hold the files
// added, and waits for it, once for each file system (on Windows, which
// writes out one file at a time, for each file): after a power cut they
// hold what the run wrote before. A name that does not reach a file is left
// out, and so is a file that neither it nor its directory can be opened to
// reach its file system.
class FileSystemSync {
 public:
  // Throws Failure("cannot write <what>", name, reason) when writing out
  // fails.
  void Add(std::string_view name, std::string_view what);

 private:
  std::vector<uint64_t> synced_;  // devices
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_FILES_FILES_H_
