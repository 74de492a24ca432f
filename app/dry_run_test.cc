// The dry run against the run: on the same board, the listings the dry run
// names as replaced are those the run replaces, and its lines account for
// every difference between each old listing and the run's new one.
#include "app/dry_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/driver.h"
#include "listing/download_line.h"
#include "listing/listing_pass.h"
#include "platform/base/failure.h"
#include "replace/command_console.h"
#include "testing/board_files.h"
#include "testing/test_boards.h"
#include "testing/test_dir.h"
#include "textio/number_forms.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {
namespace {

namespace fs = std::filesystem;

using Files = bench::BoardFiles;

const ConfigurationFile kConfigurationFile{"DLCOUNT.CFG", "DLCOUNT.CFG"};

std::string CountText(float count) { return std::string(Trim(PrintForm(count))); }

// A line of a listing as the pass reads it, with the bytes it took.
struct Line {
  std::string text;
  std::string bytes;
  bool download = false;
  bool entry = false;
  size_t line_end = 0;  // bytes of the line end
};

struct Lines {
  std::vector<Line> lines;
  TextKind kind = TextKind::kCrLf;
  bool ctrl_z = false;
};

// The lines of `listing`; `kind` when given is the kind of text it is read
// as (a rewrite is written in its listing's kind, which its own first line
// end need not tell).
Lines LinesOf(const std::string& listing, float header_lines,
              std::optional<TextKind> kind = std::nullopt) {
  Lines read;
  const std::string first = !kind ? "" : *kind == TextKind::kUnix ? "\n" : "\r\n";
  TextSource source = TextSource::FromBytes(first + listing);
  if (kind) source.ReadLine();
  size_t at = 0;
  while (!source.AtEnd()) {
    Line line;
    source.ReadLine(&line.text);
    const auto to = static_cast<size_t>(source.BytesConsumed()) - first.size();
    line.bytes = listing.substr(at, to - at);
    at = to;
    const std::string_view text = TextOfLine(line.text, source.kind());
    line.download = IsDownloadLine(text);
    line.entry = static_cast<float>(read.lines.size()) >= header_lines && IsEntryLine(text);
    line.line_end = line.bytes.size() - line.text.size() -
                    static_cast<size_t>(std::count(line.bytes.begin(), line.bytes.end(), '\0'));
    read.lines.push_back(std::move(line));
  }
  read.kind = source.kind();
  read.ctrl_z = source.EndedAtCtrlZ();
  return read;
}

std::string Label(std::string_view name, size_t line) {
  if (name.empty()) return "(no name, line " + std::to_string(line) + ")";
  std::string label;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      label += '^';
      label += static_cast<char>(c ^ 64);
    } else {
      label += c;
    }
  }
  return label;
}

// The count a download line of the run's shows.
std::string WrittenCount(const std::string& line) {
  const size_t from = line.find(kDownloadLabel) + kDownloadLabel.size();
  return std::string(Trim(std::string_view(line).substr(from, line.find(kDownloadSuffix) - from)));
}

// What the dry run must tell of a listing that the run turned from `before`
// into `after`: worked out from the two listings, every new download line
// and place taken from the run's. Expects that the lines told account for
// every byte of `after`. Returns the listing's lines of the report.
std::string ExpectedChanges(const std::string& before, const std::string& after, float header_lines,
                            int* entries_changed) {
  const Lines old_lines = LinesOf(before, header_lines);
  const Lines new_lines = LinesOf(after, header_lines, old_lines.kind);
  // The new listing holds the old one's lines but its download lines, and
  // one download line for every old entry, in their order; where each one
  // stands is told by the number of kept lines before it.
  std::vector<const Line*> new_kept;
  std::vector<std::pair<const Line*, size_t>> new_downloads;
  for (const Line& line : new_lines.lines) {
    if (line.download) {
      new_downloads.emplace_back(&line, new_kept.size());
    } else {
      new_kept.push_back(&line);
    }
  }
  std::vector<std::pair<size_t, std::string>> changes;
  auto tell = [&](size_t line, const std::string& what) {
    changes.emplace_back(line, "line " + std::to_string(line) + ": " + what);
  };
  std::vector<size_t> kept_lines;  // old line numbers of the kept lines
  size_t entries = 0, entry_line = 0;
  std::vector<std::pair<size_t, size_t>> owned;  // line and kept lines before it
  auto tell_entry = [&] {
    if (entry_line == 0) return;
    const size_t told = changes.size();
    ASSERT_LT(entries, new_downloads.size() + 1) << "an entry without a new download line";
    const auto& [written, kept_before] = new_downloads[entries - 1];
    const std::string label = Label(
        EntryName(TextOfLine(old_lines.lines[entry_line - 1].text, old_lines.kind)), entry_line);
    const std::string new_count = WrittenCount(written->text);
    if (owned.empty()) {
      changes.emplace_back(entry_line, label + ": download line added (" + new_count + ")");
    }
    for (size_t k = 0; k < owned.size(); ++k) {
      const Line& old = old_lines.lines[owned[k].first - 1];
      float count = 0;
      ASSERT_TRUE(ReadDownloadCount(TextOfLine(old.text, old_lines.kind), &count));
      if (k + 1 < owned.size()) {
        tell(owned[k].first, "download line dropped (" + CountText(count) +
                                 "; a later one counts for " + label + ")");
        continue;
      }
      if (CountText(count) != new_count) {
        changes.emplace_back(entry_line, label + " " + CountText(count) + " -> " + new_count);
      } else if (old.bytes != written->bytes) {
        tell(owned[k].first, "download line rewritten");
      }
      if (owned[k].second != kept_before) {
        ASSERT_GT(kept_before, owned[k].second);
        tell(owned[k].first,
             "download line moved below line " + std::to_string(kept_lines[kept_before - 1]));
      }
    }
    *entries_changed += changes.size() > told ? 1 : 0;
  };
  for (size_t index = 0; index < old_lines.lines.size(); ++index) {
    const Line& line = old_lines.lines[index];
    const size_t number = index + 1;
    if (line.entry) {
      tell_entry();
      if (::testing::Test::HasFatalFailure()) return "";
      ++entries;
      entry_line = number;
      owned.clear();
    }
    if (line.download) {
      if (entry_line != 0) {
        owned.emplace_back(number, kept_lines.size());
      } else {
        float count = 0;
        EXPECT_TRUE(ReadDownloadCount(TextOfLine(line.text, old_lines.kind), &count));
        tell(number, "download line dropped (" + CountText(count) + "; no entry owns it)");
      }
      continue;
    }
    // Kept: only NUL bytes and the line end may differ, as told.
    EXPECT_LT(kept_lines.size(), new_kept.size()) << "line " << number << " is lost";
    if (kept_lines.size() >= new_kept.size()) return "";
    const Line& kept = *new_kept[kept_lines.size()];
    kept_lines.push_back(number);
    const bool nuls = line.bytes.find('\0') != std::string::npos;
    if (nuls) tell(number, "NUL bytes dropped");
    const std::string old_end = line.bytes.substr(line.bytes.size() - line.line_end);
    const std::string new_end = kept.bytes.substr(kept.bytes.size() - kept.line_end);
    if (old_end != new_end)
      tell(number, old_end.empty() ? "line end added" : "line end made CR LF");
    EXPECT_EQ(line.text + new_end, kept.bytes) << "line " << number;
  }
  tell_entry();
  EXPECT_EQ(kept_lines.size(), new_kept.size()) << "lines were added";
  EXPECT_EQ(entries, new_downloads.size()) << "download lines were added";
  EXPECT_FALSE(new_lines.ctrl_z);
  if (old_lines.ctrl_z) {
    const auto& lines = old_lines.lines;
    tell(lines.empty() || lines.back().line_end > 0 ? lines.size() + 1 : lines.size(),
         "Ctrl-Z and the bytes behind it dropped");
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [line, change] : changes) text += "  " + change + "\n";
  EXPECT_EQ(before == after, text.empty()) << "a difference is not told";
  return text;
}

class DryRunTest : public TempDirTest {
 protected:
  // Writes `files` into a directory of their own, makes the dry run there
  // and then the run, and expects the dry run to have told every change of
  // the run, or to have failed as it failed.
  void ExpectDryRunTellsTheRun(const Files& files, const std::string& label) {
    const std::string dir = "board" + std::to_string(++boards_);
    fs::create_directories(dir);
    bench::WriteBoardFiles(dir, files);
    const Files written = bench::ReadBoardFiles(dir);
    const fs::path saved = fs::current_path();
    fs::current_path(dir);
    std::string dry, dry_failure, run_failure;
    dry_failure = FailureText([&] { dry = DryRun(kConfigurationFile); });
    EXPECT_TRUE(bench::ReadBoardFiles(".") == written) << label << ": the dry run changed a file";
    RunReport report;
    run_failure = FailureText([&] {
      ScreenEvents screen;
      NoCommandWatch commands;
      RunDriver(kConfigurationFile, screen, commands, IndexedMatching(), report);
    });
    const Configuration config =
        run_failure.empty() ? ReadConfiguration(kConfigurationFile) : Configuration{};
    fs::current_path(saved);
    EXPECT_EQ(dry_failure, run_failure) << label;
    if (!run_failure.empty() || !dry_failure.empty()) return;
    std::string expected;
    int entries = 0, replaced = 0;
    const size_t listings = ListingsOfRun(config);
    for (size_t index = 0; index < listings; ++index) {
      std::string file = config.listings[index];
      std::replace(file.begin(), file.end(), '\\', '/');
      const std::string& old_listing = files.at(file);
      const std::string new_listing = ReadFile(dir + "/" + file).value_or("");
      if (old_listing == new_listing) {
        expected += "listing " + config.listings[index] + ": left alone\n";
        continue;
      }
      ++replaced;
      expected += "listing " + config.listings[index] + "\n" +
                  ExpectedChanges(old_listing, new_listing, config.header_line_count, &entries);
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(replaced, report.listings_replaced) << label;
    expected += "total: " + Counted(report.scan.downloads_counted, "download", "downloads") +
                " counted, " + Counted(entries, "entry changes", "entries change") + " in " +
                std::to_string(replaced) + " of " +
                Counted(double(listings), "listing", "listings") + "\n";
    EXPECT_EQ(dry.substr(0, expected.size()), expected) << label;
  }

  int boards_ = 0;
};

TEST_F(DryRunTest, TellsEveryChangeOnTrickyBoards) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    ExpectDryRunTellsTheRun(bench::TrickyBoard(seed).Make(),
                            "tricky board " + std::to_string(seed));
    if (HasFailure()) return;
  }
}

TEST_F(DryRunTest, TellsEveryChangeOnGeneratedBoardSmall) {
  for (uint64_t seed : {1, 2}) ExpectDryRunTellsTheRun(bench::GeneratedBoard("S", seed), "S");
}

// Board Q is laid out as a run leaves it: most of its listings are left alone.
TEST_F(DryRunTest, TellsEveryChangeOnGeneratedBoardMedium) {
  ExpectDryRunTellsTheRun(bench::GeneratedBoard("M", 1), "M");
  ExpectDryRunTellsTheRun(bench::GeneratedBoard("Q", 1), "Q");
}

std::string Downloaded(const std::string& indent, const std::string& count) {
  return indent + "| @X0ADownloaded @X0F " + count + "   @X0ATime(s)@X0F\r\n";
}

const std::string kColumn32(31, ' ');

std::string ConfigurationText(const std::string& header_lines, const std::string& listings) {
  return header_lines + "\r\nDL.LOG\r\nBULL.BBS\r\nDL.ARC\r\n" + listings;
}

std::string Log(int downloads_of_foo) {
  std::string log;
  for (int k = 0; k < downloads_of_foo; ++k) log += "(D),1,2,USER,FOO.ZIP,6,7,OK\r\n";
  return log;
}

// Every form of the report's lines, on a board made for them.
TEST_F(DryRunTest, TellsEachKindOfChange) {
  const Files board = {
      {"DLCOUNT.CFG", ConfigurationText("1", "DIR1\r\nDIR2\r\nDIR3\r\n")},
      {"DL.LOG", Log(4)},
      {"DIR1",
       "Header line\r\n" + Downloaded(kColumn32, "300") + "FOO.ZIP         1024  A file\r\n" +
           Downloaded(kColumn32, "5") + "BAR.ZIP           20  Odd form\r\n" +
           Downloaded(std::string(20, ' '), "0007") + "BAZ.ZIP           30  Two lines\r\n" +
           Downloaded(kColumn32, "2") + Downloaded(kColumn32, "3") + "% comment\r" +
           "NEW.ZIP           40  No line\r\n" + "\tzmodem and kermit\r\n" + std::string(13, ' ') +
           std::string("a NUL\0 here\r\n", 13) + "END.ZIP      1  No line end"},
      {"DIR2",
       "Header line\r\nONE.ZIP         1  One file\r\n\x1a"
       "after the end\r\n"},
      {"DIR3", "Header line\r\nQUIET.ZIP 1 q\r\n" + Downloaded(kColumn32, "0")},
  };
  bench::WriteBoardFiles(".", board);
  std::string dry;
  ASSERT_EQ(FailureText([&] { dry = DryRun(kConfigurationFile); }), "");
  EXPECT_EQ(dry,
            "listing DIR1\n"
            "  line 2: download line dropped (300; no entry owns it)\n"
            "  FOO.ZIP 5 -> 9\n"
            "  line 6: download line rewritten\n"
            "  line 8: download line dropped (2; a later one counts for BAZ.ZIP)\n"
            "  line 9: download line moved below line 10\n"
            "  line 10: line end made CR LF\n"
            "  NEW.ZIP: download line added (0)\n"
            "  ^Izmodem and k: download line added (0)\n"
            "  line 13: NUL bytes dropped\n"
            "  line 14: line end added\n"
            "  END.ZIP: download line added (0)\n"
            "listing DIR2\n"
            "  ONE.ZIP: download line added (0)\n"
            "  line 3: Ctrl-Z and the bytes behind it dropped\n"
            "listing DIR3: left alone\n"
            "total: 4 downloads counted, 7 entries change in 2 of 3 listings\n");
  ExpectDryRunTellsTheRun(board, "every kind");
}

// The listings an operator gets wrong: a header-line count one too large or
// too small, a Tab-indented description line, an entry without a download
// line, download lines where no entry owns them, download lines in odd forms.
TEST_F(DryRunTest, TellsTheChangesOfListingsSetUpWrong) {
  const std::string listing = "== Area 1 ==\r\n------------\r\nFOO.ZIP  1024  Example\r\n" +
                              std::string("\tTab-indented description\r\n") +
                              Downloaded(kColumn32, "5") + "BAR.ZIP  20  No download line\r\n";
  const std::string unowned = "== Area 1 ==\r\n" + Downloaded(kColumn32, "6793") +
                              Downloaded(kColumn32, "6355") + "FOO.ZIP  1024  Example\r\n";
  const std::string odd = "FOO.ZIP  1024  Example\r\n" + Downloaded("", "5") +
                          Downloaded("  ", "x") + "   | @X0ADownload\r\n" +
                          Downloaded(std::string(40, ' '), "7E3") + "BAR.ZIP  20  Bar\r\n" +
                          Downloaded(kColumn32, "12345678");
  const struct {
    const char* header_lines;
    std::string listing;
  } cases[] = {{"2", listing}, {"3", listing}, {"1", listing}, {"0", listing},
               {"1", unowned}, {"2", unowned}, {"0", odd},     {"1.5", odd}};
  for (const auto& [header_lines, bytes] : cases) {
    for (int downloads : {0, 3}) {
      ExpectDryRunTellsTheRun({{"DLCOUNT.CFG", ConfigurationText(header_lines, "DIR1\r\n")},
                               {"DL.LOG", Log(downloads)},
                               {"DIR1", bytes}},
                              std::string(header_lines) + " header lines, " +
                                  std::to_string(downloads) + " downloads: " + bytes);
    }
  }
}

}  // namespace
}  // namespace dlcount
