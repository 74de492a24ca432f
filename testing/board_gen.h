// Synthetic boards for the benchmark and the whole-run equivalence test: a
// configuration, a download log, an archive and the file listings, made
// from a seed alone, so that every machine builds the same board.
//
// Sizes (listings x entries, counted downloads of log records):
//   S    20 x 50,       500 of 625
//   M    200 x 100,   5,000 of 6,250
//   L    2,000 x 100, 40,000 of 50,000
//   L2E  2,000 x 200, 40,000 of 50,000   (twice the entries of L)
//   L2D  2,000 x 100, 80,000 of 100,000  (twice the counted downloads of L)
//   Q    2,000 x 100,    200 of 250      (quiet: most listings get no
//                                         download and stay as they are)
//   XL   2,000 x 400, 160,000 of 200,000 (four times the entries and the
//                                         downloads of L)
// Every entry has one or two description lines and an old download line;
// a "%" line stands every 25 entries. The counted downloads name entries
// drawn with a skew (a few names are very popular), plus some names that are
// on no listing and some in lower case; the other log records are uploads
// and names with an excluded ending.
//
// A quiet board (Q) is one that runs have been through before. Its listings
// are laid out as a run leaves them: the download line of the entry above a
// "%" line stands below that line, where the run writes it (on the other
// boards it stands above, so that the first run moves it and every listing
// with a "%" line changes). And its downloads name no entry with fewer than
// three characters before a dot: a download counts for every entry whose
// name contains its name, and "X.ZIP" is in thousands of them.
#ifndef DLCOUNT_TESTING_BOARD_GEN_H_
#define DLCOUNT_TESTING_BOARD_GEN_H_

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <string_view>

namespace dlcount::bench {

// splitmix64: small, fast and the same everywhere (the standard library's
// distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= result < bound.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>((Next() >> 32) * bound >> 32); }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

struct BoardSize {
  const char* name;
  int listings;
  int entries_per_listing;
  int log_records;
  int counted_downloads;
  bool quiet = false;
};

inline constexpr BoardSize kBoardSizes[] = {
    {"S", 20, 50, 625, 500},           {"M", 200, 100, 6250, 5000},
    {"L", 2000, 100, 50000, 40000},    {"L2E", 2000, 200, 50000, 40000},
    {"L2D", 2000, 100, 100000, 80000}, {"Q", 2000, 100, 250, 200, true},
    {"XL", 2000, 400, 200000, 160000},
};

// nullptr when there is no size of that name.
inline const BoardSize* FindBoardSize(std::string_view name) {
  for (const BoardSize& size : kBoardSizes) {
    if (name == size.name) return &size;
  }
  return nullptr;
}

inline constexpr std::string_view kConfigurationName = "DLCOUNT.CFG";
inline constexpr int kHeaderLines = 3;

namespace internal {

inline uint64_t Mix(uint64_t seed, uint64_t a, uint64_t b = 0) {
  Random random(seed ^ (a * 0xD6E8FEB86659FD93ull) ^ (b * 0xA0761D6478BD642Full));
  return random.Next();
}

inline std::string ListingName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "DIR%04d", index + 1);
  return name;
}

// The name of entry `index` of the board (counted over all listings): 8.3
// names of mostly five to eight characters, some very short ones (which are
// contained in many longer names) and a few without an extension.
inline std::string EntryFileName(uint64_t seed, uint64_t index) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kDigits = "0123456789";
  static constexpr std::string_view kExtensions[] = {"ZIP", "ZIP", "ZIP", "ZIP", "ARJ", "LZH",
                                                     "EXE", "TXT", "ARC", "GIF", "DOC", "COM"};
  Random random(Mix(seed, 1, index));
  uint32_t roll = random.Below(100);
  int length =
      roll < 3 ? 1 + static_cast<int>(random.Below(2)) : 3 + static_cast<int>(random.Below(6));
  std::string name;
  for (int i = 0; i < length; ++i) {
    bool digit = i > 0 && random.OneIn(4);
    name += digit ? kDigits[random.Below(10)] : kLetters[random.Below(26)];
  }
  if (!random.OneIn(40)) {
    name += '.';
    name += kExtensions[random.Below(sizeof kExtensions / sizeof kExtensions[0])];
  }
  return name;
}

// Whether few other entry names contain this one: three characters or more
// before a dot.
inline bool NamedByFew(std::string_view name) {
  size_t dot = name.find('.');
  return dot != std::string_view::npos && dot >= 3;
}

inline std::string Words(Random& random, int count) {
  static constexpr std::string_view kWords[] = {
      "archive", "utility", "shareware", "terminal", "program", "with",  "for",   "the",
      "version", "update",  "games",     "graphics", "driver",  "fast",  "small", "text",
      "viewer",  "editor",  "protocol",  "zmodem",   "network", "mail",  "door",  "BBS",
      "DOS",     "modem",   "scripts",   "help",     "files",   "tools", "new",   "old"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random.Below(sizeof kWords / sizeof kWords[0])];
  }
  return text;
}

inline void AppendLine(std::string* text, std::string_view line) {
  text->append(line);
  text->append("\r\n");
}

inline std::string DownloadLineText(uint32_t count) {
  return std::string(31, ' ') + "| @X0ADownloaded @X0F " + std::to_string(count) +
         "   @X0ATime(s)@X0F";
}

inline std::string Listing(uint64_t seed, const BoardSize& size, int listing) {
  Random random(Mix(seed, 2, static_cast<uint64_t>(listing)));
  std::string text;
  text.reserve(static_cast<size_t>(size.entries_per_listing) * 240);
  const std::string bar(62, static_cast<char>(0xCD));
  AppendLine(&text, static_cast<char>(0xC9) + bar + static_cast<char>(0xBB));
  char title[96];
  std::snprintf(title, sizeof title, "%c Area %-5d %-49s%c", static_cast<char>(0xBA), listing + 1,
                Words(random, 3).c_str(), static_cast<char>(0xBA));
  AppendLine(&text, title);
  AppendLine(&text, static_cast<char>(0xC8) + bar + static_cast<char>(0xBC));
  // On a quiet board the download line waits for the next entry line.
  std::string pending;
  for (int entry = 0; entry < size.entries_per_listing; ++entry) {
    if (entry > 0 && entry % 25 == 0) AppendLine(&text, "% ---- " + Words(random, 2) + " ----");
    text += pending;
    pending.clear();
    uint64_t index = static_cast<uint64_t>(listing) * size.entries_per_listing + entry;
    std::string name = EntryFileName(seed, index);
    char line[160];
    std::snprintf(line, sizeof line, "%-13s%9u  %02u-%02u-%02u  %s", name.c_str(),
                  1000 + random.Below(3000000), 1 + random.Below(12), 1 + random.Below(28),
                  88 + random.Below(8),
                  Words(random, 4 + static_cast<int>(random.Below(3))).c_str());
    AppendLine(&text, line);
    int description_lines = 1 + static_cast<int>(random.Below(2));
    for (int i = 0; i < description_lines; ++i) {
      AppendLine(&text,
                 std::string(31, ' ') + Words(random, 3 + static_cast<int>(random.Below(4))));
    }
    // Old counts: mostly small, a few large.
    uint32_t count = random.OneIn(20) ? random.Below(10000) : random.Below(200);
    AppendLine(size.quiet ? &pending : &text, DownloadLineText(count));
  }
  text += pending;
  return text;
}

inline std::string DownloadLog(uint64_t seed, const BoardSize& size) {
  static constexpr std::string_view kUsers[] = {"JOHN SMITH", "MARY JONES", "SYSOP", "ANN LEE",
                                                "BOB BROWN"};
  static constexpr std::string_view kExcluded[] = {"QWK", "WKS", "CAP"};
  Random random(Mix(seed, 3));
  const uint64_t entries = static_cast<uint64_t>(size.listings) * size.entries_per_listing;
  // An odd multiplier (and entries not a power of two times it) spreads the
  // popular names over the listings.
  uint64_t stride = 2654435761ull % entries;
  while (stride == 0 || std::gcd(stride, entries) != 1) ++stride;
  std::string text;
  text.reserve(static_cast<size_t>(size.log_records) * 60);
  const int64_t total = size.log_records;
  const int64_t counted = size.counted_downloads;
  int64_t others = 0;
  for (int64_t j = 0; j < total; ++j) {
    bool is_counted = (j + 1) * counted / total > j * counted / total;
    std::string marker = "(D)";
    std::string name;
    if (is_counted) {
      uint32_t kind = random.Below(100);
      if (kind < 90) {
        // Skewed: the low ranks come up far more often.
        do {
          double u = random.Unit();
          uint64_t rank = static_cast<uint64_t>(u * u * u * static_cast<double>(entries));
          name = EntryFileName(seed, rank * stride % entries);
        } while (size.quiet && !NamedByFew(name));
      } else if (kind < 95) {
        name = "GONE" + std::to_string(random.Below(5000)) + ".ZIP";
      } else {
        name = EntryFileName(seed, random.Below(static_cast<uint32_t>(entries)));
        for (char& c : name) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (name.size() >= 3 &&
            (name.ends_with("qwk") || name.ends_with("wks") || name.ends_with("cap"))) {
          name += "1";
        }
      }
    } else if (others++ % 2 == 0) {
      marker = "(U)";
      name = "NEW" + std::to_string(random.Below(100000)) + ".ZIP";
    } else {
      name = "MAIL" + std::to_string(random.Below(1000)) + "." +
             std::string(kExcluded[random.Below(3)]);
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s,%02u-%02u-95,%02u:%02u,%s,%s,%u,14400,OK", marker.c_str(),
                  1 + random.Below(12), 1 + random.Below(28), random.Below(24), random.Below(60),
                  std::string(kUsers[random.Below(5)]).c_str(), name.c_str(),
                  1000 + random.Below(3000000));
    AppendLine(&text, line);
  }
  return text;
}

}  // namespace internal

// Calls write(relative_path, bytes) once for every file of the board, with
// "/" between directories: DLCOUNT.CFG, DL.LOG, DL.ARC and FILES/DIR0001 on.
// The configuration names the bulletin BULLETIN.BBS, written by the run.
template <typename Write>
void GenerateBoard(const BoardSize& size, uint64_t seed, Write write) {
  std::string config;
  internal::AppendLine(&config, std::to_string(kHeaderLines));
  internal::AppendLine(&config, "DL.LOG");
  internal::AppendLine(&config, "BULLETIN.BBS");
  internal::AppendLine(&config, "DL.ARC");
  for (int listing = 0; listing < size.listings; ++listing) {
    internal::AppendLine(&config, "FILES\\" + internal::ListingName(listing));
  }
  write(std::string(kConfigurationName), config);
  write(std::string("DL.LOG"), internal::DownloadLog(seed, size));
  write(std::string("DL.ARC"), std::string("(D),12-31-94,23:59,SYSOP,OLD.ZIP,1000,14400,OK\r\n"));
  for (int listing = 0; listing < size.listings; ++listing) {
    write("FILES/" + internal::ListingName(listing), internal::Listing(seed, size, listing));
  }
}

}  // namespace dlcount::bench

#endif  // DLCOUNT_TESTING_BOARD_GEN_H_
