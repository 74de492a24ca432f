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
#include "platform/files/own_files.h"
#include "platform/journal/undo_journal.h"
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
  kRunsOwn = 64,        // the run's own: one that is there must be of its making
  kMayBeMissing = 128,  // read when it exists (the log: a night without downloads has none)
};

// The directory a file's name as configured is in, for messages: its drive
// and directory without the last separator, or the current directory.
std::string ConfiguredDirectory(const std::string& name, const std::string& host_path) {
  const WrittenName parts = SplitWrittenName(name);
  std::string directory = std::string(parts.drive) + std::string(parts.directory);
  if (directory.size() > parts.drive.size() + 1) directory.pop_back();
  if (!directory.empty() && directory != std::string(parts.drive)) return directory;
  const std::string host_directory = HostDirectoryOf(host_path);
  if (host_directory != ".") return host_directory;
  const std::string current = OsCurrentDirectory();
  return current.empty() ? "." : current;
}

// The files of a run as configured and where each is changed: the log, the
// bulletin, the archive and the listings; a symbolic link where it leads
// too.
std::vector<std::pair<std::string, std::string>> BoardFilesOfRun(const Configuration& config) {
  std::vector<std::string> names = {config.download_log_path, config.archive_path};
  if (!config.bulletin_path.empty()) names.push_back(config.bulletin_path);
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index) names.push_back(config.listings[index]);
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    const std::string host_path = HostPathOf(name);
    files.emplace_back(name, host_path);
    std::string target;
    OsFileInfo entry;
    if (OsLstat(host_path.c_str(), &entry) == 0 && entry.kind == OsFileKind::kLink &&
        OsRealPath(host_path.c_str(), &target)) {
      files.emplace_back(name, target);
    }
  }
  return files;
}

const char kOpenToEveryone[] =
    "writable by every user; anyone could plant files the run would trust";

class Preflight {
 public:
  Preflight(const Configuration& config, const ConfigurationFile& configuration_file)
      : config_(config), configuration_file_(configuration_file) {}

  void Run() {
    const std::string tally(kTallyFileName), scratch(kScratchNumberFile);
    const std::string tally_tail(kTallyTailName);
    NoteDirectory(
        Check("configuration file", configuration_file_.shown, 0, configuration_file_.path));
    NoteDirectory(Check("tally file", tally, kIsWritten | kIsRemoved | kRunsOwn));
    NoteDirectory(Check("tally file", tally_tail, kIsWritten | kIsRemoved | kRunsOwn));
    NoteDirectory(Check("scratch number file", scratch, kIsWritten | kIsRemoved | kRunsOwn));
    CommandFits("download log", config_.download_log_path, "log delete",
                LogDeleteCommand(config_.download_log_path));
    const FileFacts log =
        Check("download log", config_.download_log_path,
              kIsRead | kMayBeMissing | kIsRemoved | kNoReadOnlyMark | kInCommands);
    NoteDirectory(log);
    PrivateLogFile(PrivateLogName(config_.download_log_path));
    if (!config_.bulletin_path.empty()) {
      const FileFacts bulletin = Check("bulletin", config_.bulletin_path, kIsWritten);
      NoteDirectory(bulletin);
      OwnName("new bulletin", NewBulletinName(config_.bulletin_path), bulletin);
      OwnName("old bulletin", OldBulletinName(config_.bulletin_path), bulletin);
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
    // Only now: a listing named twice, or under another name of the table,
    // is told so first.
    for (const Listing& listing : listings_) OneName(listing);
  }

 private:
  void NoteDirectory(const FileFacts& facts) { NoteDirectory(facts.identity); }
  void NoteDirectory(const FileIdentity& identity) {
    if (identity.directory_exists) other_directories_.insert(DirectoryKey(identity));
  }

  // A listing, with its facts and the run's own names beside it.
  struct Listing {
    std::string name;
    OsFileInfo file;
    uint32_t own_names = 0;  // of its links, the run's working copy and second name
  };

  // A name the run makes for a board file `of` (at `host_path`, shown as
  // `name`): one that is there must be of the run's making, or a name of
  // that file. Returns whether it is a name of that file.
  static bool OwnName(const char* role, const std::string& name, const std::string& host_path,
                      const FileFacts& of) {
    OsFileInfo entry;
    if (OsLstat(host_path.c_str(), &entry) != 0) return false;
    const std::string planted = NotOwnReason(entry, of.error == 0 ? &of.file : nullptr);
    if (!planted.empty()) throw Failure(role, name, planted);
    return of.error == 0 && entry.device == of.file.device && entry.file_id == of.file.file_id;
  }
  void OwnName(const char* role, const std::string& name, const FileFacts& of) {
    OwnName(role, name, HostPathOf(name), of);
  }

  // The log's private file is the board's log under another name, of the
  // log's owner: one that is there is a mark of an interrupted run
  // (ReplaceService::CheckNoMarksOfRunsElsewhere), unless it is not even a
  // regular file, which may have been planted.
  static void PrivateLogFile(const std::string& name) {
    OsFileInfo entry;
    if (OsLstat(HostPathOf(name).c_str(), &entry) != 0 || entry.kind == OsFileKind::kRegular) {
      return;
    }
    throw Failure("log's private file", name, NotOwnReason(entry));
  }

  // Replacing a listing of more names than the run's own gives it a new
  // file under one of them: the others would keep the old one.
  static void OneName(const Listing& listing) {
    const uint32_t names = listing.file.links - listing.own_names;
    if (names <= 1) return;
    throw Failure("listing", listing.name,
                  "the file has another name too (" + std::to_string(names) +
                      " links), and replacing it would split the names apart; make the other "
                      "name a symbolic link to it");
  }

  // A listing that is a symbolic link is rewritten where it leads, when the
  // interpreter's copy writes there too.
  static void FollowedLink(const std::string& listing, const FileFacts& facts) {
    if (!facts.link || facts.error != 0) return;
    if (!CopiesFollowLinks()) {
      throw Failure("listing", listing,
                    "a symbolic link, which the command interpreter DLCOUNT_COMSPEC names would "
                    "replace by a file instead of writing where it leads");
    }
  }

  void CheckListing(const std::string& listing) {
    CommandFits("listing", listing, "copy", CopyCommand(listing));
    CommandFits("listing", listing, "delete", DeleteCommand(listing));
    const FileFacts facts = Check(
        "listing", listing, kIsRead | kIsRemoved | kNoReadOnlyMark | kOwnerKept | kInCommands);
    FollowedLink(listing, facts);
    const FileIdentity& identity = facts.identity;
    const std::string working_copy = listing + std::string(kWorkingCopySuffix);
    if (!IsShortName(identity.entry + std::string(kWorkingCopySuffix))) {
      throw Failure("listing", listing,
                    "its working copy " + working_copy + " is not a valid short file name");
    }
    // A working copy can only be a file of the same directory, and every
    // listing has a working copy name of its own: only the directories of
    // the other files need looking at.
    if (other_directories_.count(DirectoryKey(identity)) != 0) {
      FileFacts copy_facts;
      std::string reason;
      looker_.Look(working_copy, NameUse::kRead, &copy_facts, &reason);
      RunFile file{"working copy", working_copy, copy_facts.identity, /*by_entry_only=*/true};
      if (const RunFile* earlier = files_.Add(std::move(file))) {
        throw Failure("listing", listing,
                      "its working copy " + working_copy + " is the " + Named(*earlier));
      }
    }
    Listing checked{listing, facts.file};
    checked.own_names += OwnName("working copy", working_copy, HostPathOf(working_copy), facts);
    checked.own_names += OwnName("old listing", ShownOldFile(listing, facts),
                                 facts.real_path + std::string(kOldListingSuffix), facts);
    listings_.push_back(checked);
  }

  // The old file's second name as messages show it: beside the listing as
  // configured, or where a link leads.
  static std::string ShownOldFile(const std::string& listing, const FileFacts& facts) {
    if (facts.real_path == facts.host_path) return listing + std::string(kOldListingSuffix);
    return facts.real_path + std::string(kOldListingSuffix);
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
  FileFacts Check(const char* role, const std::string& name, unsigned use) {
    return Check(role, name, use, name);
  }
  FileFacts Check(const char* role, const std::string& name, unsigned use,
                  const std::string& path) {
    if (use & kInCommands) OneWord(role, name);
    FileFacts facts;
    std::string reason;
    const NameUse name_use = use & kIsWritten ? NameUse::kWrite : NameUse::kRead;
    if (!looker_.Look(path, name_use, &facts, &reason)) throw Failure(role, name, reason);
    if (use & kRunsOwn) {
      const std::string planted = PlantedAt(facts.host_path);
      if (!planted.empty()) throw Failure(role, name, planted);
    }
    // A board file reached through a link of someone else's could be any
    // file the run may read or write.
    if (facts.link && !facts.link_refusal.empty()) throw Failure(role, name, facts.link_refusal);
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
    return facts;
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
  std::vector<Listing> listings_;
};

}  // namespace

void CheckBeforePlayback(const Configuration& config, BoardFileGuards* guards) {
  const std::vector<std::pair<std::string, std::string>> files = BoardFilesOfRun(config);
  if (guards != nullptr) {
    for (const auto& [name, host_path] : files) guards->Add(name, host_path);
    guards->TakeAll();
  }
  FileLooker looker;
  const std::string current = HostPathIn("", kJournalName);
  if (looker.OpenToEveryone(current)) {
    throw Failure("", ConfiguredDirectory("", current), kOpenToEveryone);
  }
  for (const auto& [name, host_path] : files) {
    if (!looker.OpenToEveryone(host_path)) continue;
    const bool configured = host_path == HostPathOf(name);
    throw Failure("",
                  configured ? ConfiguredDirectory(name, host_path) : HostDirectoryOf(host_path),
                  kOpenToEveryone);
  }
}

void CheckBeforeAnyChange(const Configuration& config,
                          const ConfigurationFile& configuration_file) {
  Preflight(config, configuration_file).Run();
}

}  // namespace dlcount
