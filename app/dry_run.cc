#include "app/dry_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/configuration.h"
#include "app/driver.h"
#include "app/preflight.h"
#include "app/summary.h"
#include "display/screen_events.h"
#include "intake/log_scan.h"
#include "listing/download_line.h"
#include "listing/entry_match.h"
#include "listing/listing_pass.h"
#include "listing/working_copy.h"
#include "platform/base/failure.h"
#include "platform/files/file_names.h"
#include "platform/files/file_state.h"
#include "platform/files/files.h"
#include "platform/journal/undo_journal.h"
#include "replace/replace_service.h"
#include "textio/number_forms.h"
#include "textio/text_ops.h"
#include "textio/text_sink.h"
#include "textio/text_source.h"

namespace dlcount {

namespace {

std::string CountText(float count) { return std::string(Trim(PrintForm(count))); }

std::string LineText(int64_t line) { return "line " + std::to_string(line); }

// A name as one line of the report: control bytes in caret notation.
std::string Shown(std::string_view name) {
  std::string shown;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += '^';
      shown += static_cast<char>(byte ^ 64);
    } else {
      shown += c;
    }
  }
  return shown;
}

// Every change the pass makes to one listing, worked out from what it tells
// of each line, the bytes it read (`listing`, all of them) and the bytes it
// has written so far (`rewrite`).
class ChangeTeller : public PassObserver {
 public:
  ChangeTeller(const std::string& listing, const TextSource& source, const std::string& rewrite)
      : listing_(listing), source_(source), rewrite_(rewrite) {}

  void PendingLineDue(const PendingDownloadLine& pending) override {
    due_ = pending;
    due_at_ = rewrite_.size();
  }

  void EntryMet(std::string_view entry_name) override {
    TellEntry();
    entry_ = Entry{
        .label = entry_name.empty() ? "(no name, " + LineText(line_ + 1) + ")" : Shown(entry_name),
        .line = line_ + 1,
        .downloads = {}};
  }

  void DownloadLineTaken(std::string_view line, const PendingDownloadLine& pending) override {
    const std::string_view bytes = NextLine(line);
    float count = 0;
    ReadDownloadCount(TextOfLine(line, source_.kind()), &count);
    if (!pending.pending) {
      Tell(line_, "download line dropped (" + CountText(count) + "; no entry owns it)");
      return;
    }
    entry_->downloads.push_back(Download{line_, count, bytes});
  }

  void LineKept(std::string_view line) override {
    const std::string_view bytes = NextLine(line);
    last_kept_ = line_;
    // The line is written as the text it was read as, with the line end of
    // its kind of text: only NUL bytes and the line end can differ.
    const std::string_view end = bytes.substr(line.size() + NulsIn(bytes));
    if (NulsIn(bytes) != 0) Tell(line_, "NUL bytes dropped");
    const std::string_view written_end = source_.kind() == TextKind::kUnix ? "\n" : "\r\n";
    if (end != written_end) Tell(line_, end.empty() ? "line end added" : "line end made CR LF");
  }

  // After the pass: the last entry's download line has been written.
  void Finish() {
    TellEntry();
    if (source_.EndedAtCtrlZ()) {
      Tell(line_ == 0 || last_ended_ ? line_ + 1 : line_, "Ctrl-Z and the bytes behind it dropped");
    }
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change& a, const Change& b) { return a.line < b.line; });
  }

  // The report's lines, each with its newline.
  std::string Lines() const {
    std::string lines;
    for (const Change& change : changes_) lines += "  " + change.text + "\n";
    return lines;
  }

  int entries_changed() const { return entries_changed_; }

 private:
  struct Download {
    int64_t line;
    float count;
    std::string_view bytes;  // as read, with the line end
  };
  struct Entry {
    std::string label;
    int64_t line;
    std::vector<Download> downloads;
  };
  struct Change {
    int64_t line;  // of the listing, where the change stands
    std::string text;
  };

  static size_t NulsIn(std::string_view bytes) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
  }

  // The bytes of the line just read, and the count of lines moved on.
  std::string_view NextLine(std::string_view line) {
    ++line_;
    const auto read_to = static_cast<size_t>(source_.BytesConsumed());
    const std::string_view bytes = std::string_view(listing_).substr(read_at_, read_to - read_at_);
    read_at_ = read_to;
    last_ended_ = bytes.size() > line.size() + NulsIn(bytes);
    return bytes;
  }

  void Tell(int64_t line, const std::string& what) {
    changes_.push_back(Change{line, LineText(line) + ": " + what});
  }

  void TellAbout(const Entry& entry, int64_t line, const std::string& what) {
    changes_.push_back(Change{line, entry.label + what});
  }

  // What became of the download lines of the entry met last, now that its
  // own has been written.
  void TellEntry() {
    if (!entry_) return;
    const size_t told = changes_.size();
    const std::string after = CountText(due_.new_count + due_.old_count);
    const std::string_view written = std::string_view(rewrite_).substr(due_at_);
    const std::vector<Download>& downloads = entry_->downloads;
    if (downloads.empty()) {
      TellAbout(*entry_, entry_->line, ": download line added (" + after + ")");
    } else {
      for (size_t k = 0; k + 1 < downloads.size(); ++k) {
        Tell(downloads[k].line, "download line dropped (" + CountText(downloads[k].count) +
                                    "; a later one counts for " + entry_->label + ")");
      }
      const Download& last = downloads.back();
      if (const std::string before = CountText(last.count); before != after) {
        TellAbout(*entry_, entry_->line, " " + before + " -> " + after);
      } else if (last.bytes != written) {
        Tell(last.line, "download line rewritten");
      }
      // Written just before the next entry line: below the lines kept since.
      if (last_kept_ > last.line) {
        Tell(last.line, "download line moved below " + LineText(last_kept_));
      }
    }
    entries_changed_ += changes_.size() > told ? 1 : 0;
    entry_.reset();
  }

  const std::string& listing_;
  const TextSource& source_;
  const std::string& rewrite_;
  int64_t line_ = 0;         // lines read so far
  size_t read_at_ = 0;       // where the next line's bytes start
  bool last_ended_ = false;  // the line read last had a line end
  int64_t last_kept_ = 0;    // the line written as read last
  PendingDownloadLine due_;
  size_t due_at_ = 0;  // where its bytes start in the rewrite
  std::optional<Entry> entry_;
  std::vector<Change> changes_;
  int entries_changed_ = 0;
};

}  // namespace

std::string DryRun(const ConfigurationFile& configuration_file) {
  if (UndoJournal::InterruptedRunWaiting()) {
    throw Failure("cannot make a dry run", "",
                  "an interrupted run is still to be taken back; a run does that first");
  }
  const Configuration config = ReadConfiguration(configuration_file);
  CheckBeforePlayback(config, nullptr);
  CheckBeforeAnyChange(config, configuration_file);
  ReplaceService::CheckNoMarksOfRunsElsewhere(BoardFilesOf(config));
  ScreenEvents screen;
  std::string tally;
  LogScanOptions options;
  options.in_memory_tally = &tally;
  // A night without downloads has no log: the run counts none, as here.
  options.no_log = !StateOf(HostPathOf(config.download_log_path)).exists;
  const LogScanResult scan = ScanDownloadLog(config.download_log_path, screen, options);
  std::unique_ptr<EntryMatcher> matcher = IndexedEntryMatcher::OverRecords(std::move(tally));
  ListingCounters counters;
  PendingDownloadLine pending;
  // Every capture computes its old count, as the run does once the scratch
  // number file has been through its round trip.
  ScratchNumberFile scratch_file{.proven = true};
  PassContext pass{.listing_path = "",
                   .header_line_count = config.header_line_count,
                   .downloads_counted = scan.downloads_counted,
                   .counters = counters,
                   .pending = pending,
                   .matcher = *matcher,
                   .scratch_file = scratch_file,
                   .screen = screen};
  std::string out;
  int entries = 0, replaced = 0;
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index) {
    pass.listing_path = config.listings[index];
    InputFile file = InputFile::Open(pass.listing_path, "listing");
    const std::string bytes = file.ReadToEnd();
    file.Close();
    TextSource source = TextSource::FromBytes(bytes, "listing", pass.listing_path);
    std::string rewrite;
    TextSink sink(&rewrite);
    ChangeTeller teller(bytes, source, rewrite);
    RewriteLines(source, sink, pass, &teller);
    teller.Finish();
    // As the run decides whether to replace it.
    if (CanBeSameAs(pass.listing_path, static_cast<int64_t>(rewrite.size()), source.BytesConsumed(),
                    source.EndedAtCtrlZ()) &&
        rewrite == bytes) {
      out += "listing " + pass.listing_path + ": left alone\n";
      continue;
    }
    out += "listing " + pass.listing_path + "\n" + teller.Lines();
    entries += teller.entries_changed();
    replaced += 1;
  }
  const std::string downloads =
      scan.no_log ? "no download log"
                  : Counted(scan.downloads_counted, "download", "downloads") + " counted";
  out += "total: " + downloads + ", " + Counted(entries, "entry changes", "entries change") +
         " in " + std::to_string(replaced) + " of " +
         Counted(double(listings), "listing", "listings") + "\n";
  // Behind the total, apart from the listings' lines.
  out += UnmatchedNamesText(matcher->NamesMatchedNowhereListed());
  return out;
}

}  // namespace dlcount
