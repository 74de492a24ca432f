// The boards the whole-run tests run on, as files in memory: the
// benchmark's generated boards, and small ones, each made from a seed, that
// hit the corners of the configuration, the log and the listing lines.
#ifndef DLCOUNT_TESTING_TEST_BOARDS_H_
#define DLCOUNT_TESTING_TEST_BOARDS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "testing/board_files.h"
#include "testing/board_gen.h"

namespace dlcount::bench {

// The board of size `size_name` (board_gen.h) made from `seed`.
inline BoardFiles GeneratedBoard(const char* size_name, uint64_t seed) {
  BoardFiles files;
  GenerateBoard(*FindBoardSize(size_name), seed,
                [&](const std::string& name, const std::string& bytes) { files[name] = bytes; });
  return files;
}

// Small boards made to hit the corners: names from a few letters so that
// one name is often inside another, empty names, names of 12 characters and
// more, "%" lines, blank and short lines, download lines before the first
// entry, after a "%" line, twice in a row, with odd indentation, without a
// number or with a big one, lone LF bytes, a Ctrl-Z, a missing last line end;
// now and then a board that makes the run fail.
class TrickyBoard {
 public:
  explicit TrickyBoard(uint64_t seed) : random_(seed) {}

  BoardFiles Make() {
    BoardFiles files;
    int listings = 1 + static_cast<int>(random_.Below(3));
    std::vector<std::string> config = {Pick({"0", "1", "2", "1.5", "3"}), "DL.LOG",
                                       random_.OneIn(4) ? "" : "BULL.BBS", "DL.ARC"};
    for (int i = 0; i < listings; ++i) {
      std::string name = "LISTS\\DIR" + std::to_string(i + 1);
      config.push_back(random_.OneIn(30) ? "LISTS\\MISSING" : name);
      files["LISTS/DIR" + std::to_string(i + 1)] = Listing();
    }
    if (random_.OneIn(20)) config.push_back("");  // an empty item ends the table
    files["DLCOUNT.CFG"] = Lines(config);
    files["DL.LOG"] = Log();
    if (!random_.OneIn(3)) files["DL.ARC"] = "old archive\r\n";
    if (random_.OneIn(8)) files["NAMES.DAT"] = std::string(12 * 30, 'S');  // left by a stopped run
    return files;
  }

 private:
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + random_.Below(static_cast<uint32_t>(choices.size())));
  }

  // A name of 0 to 15 characters, short ones often, from the letters of a
  // few file names (one name is then often inside another) or from more.
  std::string Name() {
    static constexpr std::string_view kFew = "AB.ZIPO";
    static constexpr std::string_view kMore = "ABCDEFGHIJKLMNOPZ.0123";
    if (random_.OneIn(6))
      return Pick({"A.ZIP", "B.ZIP", "AB.ZIP", "ZIP", "A", "", "LONGFILENAME.ZIP", "A.ZIPPED.ZIP",
                   "O.ZIP"});
    std::string_view letters = random_.OneIn(3) ? kMore : kFew;
    std::string name(random_.OneIn(3) ? random_.Below(4) : random_.Below(16), ' ');
    for (char& c : name) c = letters[random_.Below(static_cast<uint32_t>(letters.size()))];
    return name;
  }

  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }

  std::string DownloadLine() {
    std::string indent(Pick({"31", "0", "5", "40"}) == "31" ? 31 : random_.Below(45), ' ');
    std::string count = Pick({"0", "5", "12", "123", "9999", "12345", "999999", "x", "", "-3",
                              "1.5", "&H1F", "4 2", "7E3"});
    if (random_.OneIn(40)) count = "1E999";  // out of range: the run fails in mid-listing
    std::string line = indent + "| @X0ADownloaded @X0F " + count + "   @X0ATime(s)@X0F";
    if (random_.OneIn(10)) line = indent + "| @X0ADownload";  // too short for a count
    return line;
  }

  std::string Listing() {
    std::vector<std::string> lines;
    int count = static_cast<int>(random_.Below(14));
    for (int i = 0; i < count; ++i) {
      switch (random_.Below(12)) {
        case 0:
          lines.push_back("");
          break;
        case 1:
          lines.push_back("% " + Name());
          break;
        case 2:
          lines.push_back(DownloadLine());
          break;
        case 3:
          lines.push_back(std::string(13 + random_.Below(20), ' ') + "more text");
          break;
        case 4:
          lines.push_back(Name().substr(0, 3));
          break;
        case 5:
          lines.push_back("  " + Name() + "\n odd");
          break;
        default: {
          std::string entry = Name();
          if (entry.size() < 13 && !random_.OneIn(4)) entry.resize(13, ' ');
          lines.push_back(entry + "  1024  03-14-95  A file");
          if (random_.OneIn(2)) lines.push_back(DownloadLine());
        }
      }
    }
    std::string text = Lines(lines);
    if (!text.empty() && random_.OneIn(6)) text.resize(text.size() - 2);  // no last line end
    if (random_.OneIn(10))
      text +=
          "\x1a"
          "after the end\r\n";
    return text;
  }

  std::string Log() {
    std::string text;
    int records = static_cast<int>(random_.Below(20));
    for (int i = 0; i < records; ++i) {
      std::string marker = random_.OneIn(6) ? "(U)" : "(D)";
      std::string name = Name();
      switch (random_.Below(10)) {
        case 0:
          name = Pick({"MAIL.QWK", "SHEET.WKS", "LOGCAP", "chat.cap"});
          break;
        case 1:
          name = "\"  " + name + "\"";
          break;  // quoted, leading blanks kept
        case 2:
          name = "a.zip";
          break;
        default:
          break;
      }
      text += marker + ",1,2,USER," + name + ",6,7,OK\r\n";
    }
    if (random_.OneIn(25)) text += "\r\n";  // an empty line at the end fails the scan
    return text;
  }

  Random random_;
};

}  // namespace dlcount::bench

#endif  // DLCOUNT_TESTING_TEST_BOARDS_H_
