// replace_floor: the least that replacing files of a directory costs on this
// machine, as a floor for bench/run. Each file is read, its bytes are written
// to a new file beside it and that file is renamed over it, so the old one is
// freed; nothing waits for the disk (bench/run follows it with one sync of
// the file system, for the durable floor).
//   replace_floor DIRECTORY [LIST]
// LIST is a file naming the files of DIRECTORY to replace, one a line;
// without it every file of DIRECTORY is replaced.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> FilesOf(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* stream = opendir(dir.c_str())) {
    while (dirent* entry = readdir(stream)) {
      if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
    }
    closedir(stream);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Fail(const std::string& what) {
  std::perror(what.c_str());
  return false;
}

// Copies the file `from` into a new file `to`, opened with `how` besides
// writing and creating.
bool CopyInto(const std::string& from, const std::string& to, int how, std::vector<char>& buffer) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | how, 0644);
  if (in < 0 || out < 0) return Fail(from);
  for (ssize_t n; (n = read(in, buffer.data(), buffer.size())) > 0;) {
    if (write(out, buffer.data(), static_cast<size_t>(n)) != n) return Fail(to);
  }
  close(in);
  return close(out) == 0 || Fail(to);
}

// One file's steps of a run, the old file left under `kept`.
bool ReplaceAsRun(const std::string& path, const std::string& kept, const std::string& temp,
                  std::vector<char>& buffer) {
  const std::string working = path + ".d$$";
  if (!CopyInto(path, working, O_EXCL, buffer)) return false;
  if (link(path.c_str(), kept.c_str()) != 0 || link(working.c_str(), temp.c_str()) != 0 ||
      rename(temp.c_str(), path.c_str()) != 0 || unlink(working.c_str()) != 0) {
    return Fail(path);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool steps = argc > 1 && std::string(argv[1]) == "--steps";
  if (steps) {
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: replace_floor [--steps] DIRECTORY [LIST]\n");
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::string> names;
  if (argc == 3) {
    std::ifstream list(argv[2]);
    if (!list) {
      std::perror(argv[2]);
      return 1;
    }
    for (std::string name; std::getline(list, name);) {
      if (!name.empty()) names.push_back(name);
    }
  } else {
    names = FilesOf(dir);
  }
  std::vector<char> buffer(1 << 20);
  const std::string temp = dir + "/.replace-floor.tmp";
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    if (steps) {
      kept.push_back(path + ".o$$");
      if (!ReplaceAsRun(path, kept.back(), temp, buffer)) return 1;
    } else if (!CopyInto(path, temp, O_TRUNC, buffer) || rename(temp.c_str(), path.c_str()) != 0) {
      std::perror(name.c_str());
      return 1;
    }
  }
  for (const std::string& path : kept) {
    if (unlink(path.c_str()) != 0) {
      Fail(path);
      return 1;
    }
  }
  return 0;
}
