/*
 * Works out what a power cut could leave on disk during a recorded run. ReadTrace turns the
 * recording into calls, a FileModel built from the starting directory replays them through Apply,
 * AfterCut gives the files left under one assumption about what survives, and Materialize writes
 * them out. The model keeps names apart from contents, each with a live and a synced state. Build
 * it before the traced run changes the directory, and apply the calls in recorded order.
 */
#include "tests/power_cut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/base/os_calls.h"

namespace dlcount::testing {

namespace fs = std::filesystem;

// A field that is absent, not a number or too large gives 0, because std::from_chars leaves the
// value alone when it fails.
int64_t TracedCall::Number(size_t field) const {
  int64_t value = 0;
  if (field < fields.size()) {
    const std::string& text = fields[field];
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  return value;
}

std::string Printable(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    // A plain char may be signed: byte 0xC3 would then be negative, count as below 0x20 and print
    // as FFFFFFC3.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n' || c == '\t') {
      shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string TracedCall::Describe() const {
  std::string line = call;
  for (const std::string& field : fields) {
    line += " " + Printable(std::string_view(field).substr(0, 32));
    if (field.size() > 32) line += "...(" + std::to_string(field.size()) + " bytes)";
  }
  return line + (counted > 0 ? ", counted call " + std::to_string(counted) : ", uncounted");
}

// A record is pid, counted number, call name and the call's own fields, parted by single spaces
// and ended by LF. A field may also be written as size, colon and bytes, so that it can hold
// blanks and line ends: "42 7 write 3 0 2:ab" gives the fields 3, 0 and ab. A record that ends
// before a separator or has under three fields fails the test, and the calls before it are
// returned.
std::vector<TracedCall> ReadTrace(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  std::vector<TracedCall> calls;
  size_t at = 0;
  while (at < bytes.size()) {
    std::vector<std::string> tokens;
    for (;;) {
      size_t end = bytes.find_first_of(" \n:", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << path << ": a record ends early at byte " << at;
        return calls;
      }
      if (bytes[end] == ':') {
        size_t size = 0;
        std::from_chars(bytes.data() + at, bytes.data() + end, size);
        tokens.push_back(bytes.substr(end + 1, size));
        // Moves onto the separator behind the bytes: in "2:ab " from the colon at 1 to the blank
        // at 4.
        end += 1 + size;
      } else {
        tokens.push_back(bytes.substr(at, end - at));
      }
      at = end + 1;
      if (end >= bytes.size() || bytes[end] == '\n') break;
    }
    if (tokens.size() < 3) {
      ADD_FAILURE() << path << ": a record of " << tokens.size() << " fields";
      return calls;
    }
    TracedCall call;
    call.pid = std::stol(tokens[0]);
    call.counted = std::stol(tokens[1]);
    call.call = tokens[2];
    call.fields.assign(tokens.begin() + 3, tokens.end());
    calls.push_back(std::move(call));
  }
  return calls;
}

// An uncounted call has no kind. A fault or failed record names the kind in its first field; a
// call outside the table, such as chmod, gives an empty string.
std::string KindOf(const TracedCall& call) {
  if (call.counted == 0) return "";
  if (call.call == "fault" || call.call == "failed") return call.fields.at(0);
  static const std::map<std::string, std::string> kinds = {
      {"open", "open"},     {"read", "read"},    {"write", "write"},
      {"fsync", "flush"},   {"syncfs", "flush"}, {"close", "close"},
      {"rename", "rename"}, {"link", "rename"},  {"unlink", "delete"}};
  auto it = kinds.find(call.call);
  return it == kinds.end() ? "" : it->second;
}

const char* NameOf(CutModel model) {
  switch (model) {
    case CutModel::kOrdered:
      return "every call up to the cut kept";
    case CutModel::kSyncedOnly:
      return "only what a sync covered kept";
    case CutModel::kBytesSyncedOnly:
      return "names kept, bytes only as synced";
  }
  return "";
}

// The starting files count as synced, names and bytes alike, so a cut before the first call leaves
// them as found.
FileModel::FileModel(const fs::path& dir) : root_(fs::canonical(dir)) {
  dirs_[""];
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    const std::string rel = fs::relative(entry.path(), root_).generic_string();
    if (entry.is_directory()) {
      dirs_[rel];
      continue;
    }
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    struct stat st;
    ::stat(entry.path().c_str(), &st);
    files_.push_back(File{text.str(), text.str(), st.st_mode & 07777u});
    const std::string parent = fs::path(rel).parent_path().generic_string();
    dirs_[parent].entries[fs::path(rel).filename().string()] = static_cast<int>(files_.size() - 1);
  }
  for (auto& [name, dir] : dirs_) dir.synced = dir.entries;
}

// Splits a path into directory and name, FILES/DIR1 into FILES and DIR1; the root gives two empty
// strings. A relative path is taken from the root. False means outside the root or in a directory
// the model does not hold.
bool FileModel::Place(const std::string& path, std::string* dir, std::string* name) const {
  fs::path p = fs::path(path).lexically_normal();
  if (p.is_absolute()) {
    p = p.lexically_relative(root_);
    if (p.empty()) return false;
  }
  std::string rel = p.generic_string();
  if (rel == ".") rel = "";
  if (rel == ".." || rel.starts_with("../")) return false;
  if (!rel.empty() && rel.back() == '/') rel.pop_back();
  *dir = fs::path(rel).parent_path().generic_string();
  *name = fs::path(rel).filename().string();
  return dirs_.count(*dir) != 0;
}

int* FileModel::Entry(const std::string& path) {
  std::string dir, name;
  if (!Place(path, &dir, &name)) return nullptr;
  auto& entries = dirs_[dir].entries;
  auto it = entries.find(name);
  return it == entries.end() ? nullptr : &it->second;
}

// The key includes the pid, since two processes may use the same descriptor number. Null means a
// directory or a descriptor the model has no open for.
FileModel::File* FileModel::FileOf(const TracedCall& call) {
  auto it = open_.find({call.pid, call.Number(0)});
  if (it == open_.end() || it->second.file < 0) return nullptr;
  return &files_[static_cast<size_t>(it->second.file)];
}

// Changes the live state; only fsync and syncfs copy it to the synced one. Calls on paths or
// descriptors unknown to the model are passed over.
void FileModel::Apply(const TracedCall& call) {
  const std::string& c = call.call;
  if (c == "open") {
    const auto flags = static_cast<unsigned>(call.Number(1));
    std::string dir, name;
    if (!Place(call.fields.at(3), &dir, &name)) return;
    const std::string whole = dir.empty() ? name : dir + "/" + name;
    if (dirs_.count(whole) != 0) {
      open_[{call.pid, call.Number(0)}] = Open{-1, whole};
      return;
    }
    Entries& entries = dirs_[dir].entries;
    auto it = entries.find(name);
    int file;
    if (it == entries.end()) {
      if (!(flags & kOsCreate)) return;  // made by no traced call
      // The mask can only be read by setting it, so it is set to 0 and put back at once. With a
      // mask of 022, a requested 0666 becomes 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      files_.push_back(File{"", "", static_cast<unsigned>(call.Number(2)) & ~mask & 07777u});
      file = static_cast<int>(files_.size() - 1);
      entries[name] = file;
    } else {
      file = it->second;
      if (flags & kOsTruncate) files_[static_cast<size_t>(file)].bytes.clear();
    }
    open_[{call.pid, call.Number(0)}] = Open{file, ""};
  } else if (c == "close") {
    open_.erase({call.pid, call.Number(0)});
  } else if (c == "write") {
    File* file = FileOf(call);
    const int64_t offset = call.Number(1);
    if (file == nullptr || offset < 0) return;
    const std::string& bytes = call.fields.at(2);
    const size_t at = static_cast<size_t>(offset);
    // A write beyond the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file make
    // it 7 long, with zeros at 3 and 4.
    if (file->bytes.size() < at + bytes.size()) file->bytes.resize(at + bytes.size(), '\0');
    file->bytes.replace(at, bytes.size(), bytes);
  } else if (c == "resize") {
    if (File* file = FileOf(call)) file->bytes.resize(static_cast<size_t>(call.Number(1)), '\0');
  } else if (c == "truncate") {
    if (int* file = Entry(call.fields.at(0))) {
      files_[static_cast<size_t>(*file)].bytes.resize(static_cast<size_t>(call.Number(1)), '\0');
    }
  } else if (c == "chmod") {
    if (File* file = FileOf(call)) file->mode = static_cast<unsigned>(call.Number(1)) & 07777u;
  } else if (c == "fsync") {
    // Syncing a file secures its bytes but not its name, and syncing a directory its names but not
    // their bytes. Under kSyncedOnly a new file needs both to survive whole.
    auto it = open_.find({call.pid, call.Number(0)});
    if (it == open_.end()) return;
    if (it->second.file >= 0) {
      File& file = files_[static_cast<size_t>(it->second.file)];
      file.synced = file.bytes;
    } else {
      Directory& dir = dirs_[it->second.dir];
      dir.synced = dir.entries;
    }
  } else if (c == "syncfs") {
    // The board is on one file system.
    for (File& file : files_) file.synced = file.bytes;
    for (auto& [name, dir] : dirs_) dir.synced = dir.entries;
  } else if (c == "rename" || c == "link") {
    int* from = Entry(call.fields.at(0));
    std::string dir, name;
    if (from == nullptr || !Place(call.fields.at(1), &dir, &name)) return;
    const int file = *from;
    Entries& entries = dirs_[dir].entries;
    auto there = entries.find(name);
    // A rename between two names of one file changes nothing.
    if (there != entries.end() && there->second == file) return;
    std::string from_dir, from_name;
    Place(call.fields.at(0), &from_dir, &from_name);
    // The replaced file stays in files_, so after a rename over DIR1 without a directory sync,
    // kSyncedOnly still finds the old DIR1.
    entries[name] = file;
    if (c == "rename") dirs_[from_dir].entries.erase(from_name);
  } else if (c == "unlink") {
    std::string dir, name;
    if (Place(call.fields.at(0), &dir, &name)) dirs_[dir].entries.erase(name);
  }
}

// Under kBytesSyncedOnly a new file that was written but not synced appears under its name, empty.
// The mode is the latest one in each model, synced or not.
CutBoard FileModel::AfterCut(CutModel model) const {
  const bool synced_names = model == CutModel::kSyncedOnly;
  const bool synced_bytes = model != CutModel::kOrdered;
  CutBoard board;
  for (const auto& [dir_name, dir] : dirs_) {
    for (const auto& [name, file] : synced_names ? dir.synced : dir.entries) {
      const File& f = files_[static_cast<size_t>(file)];
      board[dir_name.empty() ? name : dir_name + "/" + name] =
          CutFile{synced_bytes ? f.synced : f.bytes, f.mode, file};
    }
  }
  return board;
}

void Materialize(const CutBoard& board, const fs::path& dir) {
  // Paths are collected first, because removing files during the walk could disturb the iterator.
  std::vector<fs::path> old;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) old.push_back(entry.path());
  }
  for (const fs::path& path : old) fs::remove(path);
  std::map<int, fs::path> made;
  for (const auto& [name, file] : board) {
    const fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    // Names with the same file number are one file, so later ones become hard links to the first.
    if (auto it = made.find(file.file); it != made.end()) {
      fs::create_hard_link(it->second, path);
      continue;
    }
    // The stream is a temporary that closes at the end of this statement, so the bytes are out
    // before the mode is set; a read-only mode set earlier could block the opening.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file.bytes;
    ::chmod(path.c_str(), file.mode);
    made[file.file] = path;
  }
}

}  // namespace dlcount::testing
