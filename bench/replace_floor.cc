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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: replace_floor DIRECTORY [LIST]\n");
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
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
      std::perror(name.c_str());
      return 1;
    }
    for (ssize_t n; (n = read(in, buffer.data(), buffer.size())) > 0;) {
      if (write(out, buffer.data(), static_cast<size_t>(n)) != n) {
        std::perror(name.c_str());
        return 1;
      }
    }
    close(in);
    if (close(out) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
