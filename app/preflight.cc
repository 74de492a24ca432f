#include "app/preflight.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "app/driver.h"
#include "intake/tally_file.h"
#include "listing/download_line.h"
#include "listing/listing_pass.h"
#include "platform/base/failure.h"
#include "platform/commands/command.h"
#include "replace/replace_service.h"

namespace dlcount {

char CommandWordBreak(std::string_view path) {
  static constexpr std::string_view kBreaks = " \t,;=+<>|*?";
  size_t at = path.find_first_of(kBreaks);
  return at == std::string_view::npos ? '\0' : path[at];
}

namespace {

std::string FileKey(const FileIdentity& identity) {
  return "file " + std::to_string(identity.device) + " " + std::to_string(identity.inode);
}

std::string EntryKey(const FileIdentity& identity) {
  return "entry " + std::to_string(identity.directory_device) + " " +
         std::to_string(identity.directory_inode) + " " + identity.entry;
}

}  // namespace

const RunFile* RunFiles::Add(RunFile file) {
  const FileIdentity& identity = file.identity;
  const bool has_file = identity.exists && !file.by_entry_only;
  if (has_file) {
    auto it = by_key_.find(FileKey(identity));
    if (it != by_key_.end()) return it->second;
  }
  if (identity.directory_exists) {
    auto it = by_key_.find(EntryKey(identity));
    if (it != by_key_.end()) return it->second;
  }
  if (file.by_entry_only) return nullptr;
  files_.push_back(std::move(file));
  const RunFile* added = &files_.back();
  if (has_file) by_key_.emplace(FileKey(added->identity), added);
  if (identity.directory_exists) by_key_.emplace(EntryKey(added->identity), added);
  return nullptr;
}

namespace {

// What the run does with a file, and so what it must allow.
enum Use : unsigned {
  kIsRead = 1,     // read through: a regular file that opens for reading
  kIsWritten = 2,  // made or written: a regular file that can be written, or a place to make it
  kIsRemoved = 4,  // replaced or deleted by name: its directory can be written
  kNoReadOnlyMark = 8,  // changed although the old platform would have refused
  kOwnerKept = 16,      // replaced by a file of this run's, which must keep the owner
  kInCommands = 32,     // one file name in a command line
  kMayBeMissing = 64,   // read when it exists (the log: a night without downloads has none)
};

class Preflight {
 public:
  Preflight(const Configuration& config, const ConfigurationFile& configuration_file)
      : config_(config), configuration_file_(configuration_file) {}

  void Run() {
    const std::string tally(kTallyFileName), scratch(kScratchNumberFile);
    NoteDirectory(
        Check("configuration file", configuration_file_.shown, 0, configuration_file_.path));
    NoteDirectory(Check("tally file", tally, kIsWritten | kIsRemoved));
    NoteDirectory(Check("scratch number file", scratch, kIsWritten | kIsRemoved));
    CommandFits("download log", config_.download_log_path, "log delete",
                LogDeleteCommand(config_.download_log_path));
    NoteDirectory(Check("download log", config_.download_log_path,
                        kIsRead | kMayBeMissing | kIsRemoved | kNoReadOnlyMark | kInCommands));
    if (!config_.bulletin_path.empty()) {
      NoteDirectory(Check("bulletin", config_.bulletin_path, kIsWritten));
    }
    CommandFits("archive", config_.archive_path, "archive",
                ArchiveCommand(config_.archive_path, config_.download_log_path));
    NoteDirectory(Check("archive", config_.archive_path, kIsWritten | kInCommands));
    if (config_.listings[0].empty()) {
      throw Failure("configuration file", configuration_file_.shown,
                    "its first listing entry is empty");
    }
    const size_t listings = ListingsOfRun(config_);
    for (size_t index = 0; index < listings; ++index) CheckListing(config_.listings[index]);
  }

 private:
  void NoteDirectory(const FileIdentity& identity) {
    if (identity.directory_exists) other_directories_.insert(DirectoryKey(identity));
  }

  void CheckListing(const std::string& listing) {
    CommandFits("listing", listing, "copy", CopyCommand(listing));
    CommandFits("listing", listing, "delete", DeleteCommand(listing));
    const FileIdentity identity = Check(
        "listing", listing, kIsRead | kIsRemoved | kNoReadOnlyMark | kOwnerKept | kInCommands);
    const std::string working_copy = listing + std::string(kWorkingCopySuffix);
    if (!IsShortName(identity.entry + std::string(kWorkingCopySuffix))) {
      throw Failure("listing", listing,
                    "its working copy " + working_copy + " is not a valid short file name");
    }
    // A working copy can only be a file of the same directory, and every
    // listing has a working copy name of its own: only the directories of
    // the other files need looking at.
    if (other_directories_.count(DirectoryKey(identity)) == 0) return;
    FileFacts facts;
    std::string reason;
    looker_.Look(working_copy, NameUse::kRead, &facts, &reason);
    RunFile file{"working copy", working_copy, facts.identity, /*by_entry_only=*/true};
    if (const RunFile* earlier = files_.Add(std::move(file))) {
      throw Failure("listing", listing,
                    "its working copy " + working_copy + " is the " + Named(*earlier));
    }
  }

  static std::string DirectoryKey(const FileIdentity& identity) {
    return std::to_string(identity.directory_device) + " " +
           std::to_string(identity.directory_inode);
  }

  static void CommandFits(const char* role, const std::string& name, const char* command_name,
                          const std::string& command) {
    if (command.size() <= kMaxCommandLength) return;
    throw Failure(role, name,
                  std::string("its ") + command_name + " command would be " +
                      std::to_string(command.size()) + " characters long, more than 124");
  }

  // Checks one file for `use` and returns which file it is. `name` is how
  // messages name it, `path` where it is looked up.
  FileIdentity Check(const char* role, const std::string& name, unsigned use) {
    return Check(role, name, use, name);
  }
  FileIdentity Check(const char* role, const std::string& name, unsigned use,
                     const std::string& path) {
    if (use & kInCommands) OneWord(role, name);
    FileFacts facts;
    std::string reason;
    const NameUse name_use = use & kIsWritten ? NameUse::kWrite : NameUse::kRead;
    if (!looker_.Look(path, name_use, &facts, &reason)) throw Failure(role, name, reason);
    const bool missing = (use & kMayBeMissing) && facts.error == ENOENT;
    if ((use & kIsRead) && !missing) Readable(role, name, facts);
    if (use & kIsWritten) Writable(role, name, facts);
    if (use & kIsRemoved) DirectoryWritable(role, name, facts.host_path);
    // A link is replaced where it leads.
    if ((use & kOwnerKept) && facts.real_path != facts.host_path) {
      DirectoryWritable(role, name, facts.real_path);
    }
    if ((use & kNoReadOnlyMark) && facts.read_only_mark) throw Failure(role, name, "read-only");
    if ((use & kOwnerKept) && facts.owned_by_other_user && !FileLooker::MayGiveAnyOwner()) {
      throw Failure(role, name,
                    "owned by another user, and its replacement would be owned by this one");
    }
    RunFile file{role, name, facts.identity, /*by_entry_only=*/false};
    if (const RunFile* earlier = files_.Add(std::move(file))) {
      if (earlier->role == role && earlier->name == name) {
        throw Failure(role, name, "named twice in the listing table");
      }
      throw Failure(role, name, "the same file as the " + Named(*earlier));
    }
    return facts.identity;
  }

  static std::string Named(const RunFile& file) { return file.role + " " + file.name; }

  static void OneWord(const char* role, const std::string& name) {
    const char c = CommandWordBreak(name);
    if (c == '\0') return;
    if (c == '*' || c == '?') {
      throw Failure(role, name,
                    std::string("holds \"") + c + "\", which a command line takes as a wildcard");
    }
    const std::string what = c == ' '    ? "a blank"
                             : c == '\t' ? "a tab"
                                         : std::string("\"") + c + "\"";
    throw Failure(role, name, "holds " + what + ", which would split its command line");
  }

  static void Readable(const char* role, const std::string& name, const FileFacts& facts) {
    if (facts.error != 0) throw OsFailure(role, name, facts.error);
    // Checked before anything opens it: opening a FIFO waits for a writer.
    if (!facts.regular) throw Failure(role, name, "not a regular file");
    if (int error = FileLooker::AccessError(facts.host_path, FileLooker::kMayRead)) {
      throw OsFailure(role, name, error);
    }
  }

  void Writable(const char* role, const std::string& name, const FileFacts& facts) {
    if (facts.error == 0) {
      if (!facts.regular) throw Failure(role, name, "not a regular file");
      if (int error = FileLooker::AccessError(facts.host_path, FileLooker::kMayWrite)) {
        throw OsFailure(role, name, error);
      }
      return;
    }
    if (facts.error != ENOENT && facts.error != ENOTDIR) throw OsFailure(role, name, facts.error);
    DirectoryWritable(role, name, facts.host_path);
  }

  // The directory that holds `host_path` takes new entries and loses old ones.
  void DirectoryWritable(const char* role, const std::string& name, const std::string& host_path) {
    const int error = looker_.DirectoryWriteError(host_path);
    if (error == 0) return;
    if (error == ENOENT || error == ENOTDIR)
      throw Failure(role, name, "its directory does not exist");
    const bool current = HostDirectoryOf(host_path) == ".";
    throw Failure(role, name,
                  std::string(current ? "the current directory" : "its directory") +
                      " cannot be written: " + std::strerror(error));
  }

  const Configuration& config_;
  const ConfigurationFile& configuration_file_;
  FileLooker looker_;
  RunFiles files_;
  std::unordered_set<std::string> other_directories_;  // of the files that are not listings
};

}  // namespace

void CheckBeforeAnyChange(const Configuration& config,
                          const ConfigurationFile& configuration_file) {
  Preflight(config, configuration_file).Run();
}

}  // namespace dlcount
