#include "app/dry_run.h"

#include <memory>

#include "app/configuration.h"
#include "app/driver.h"
#include "app/preflight.h"
#include "app/summary.h"
#include "display/screen_events.h"
#include "intake/log_scan.h"
#include "listing/download_line.h"
#include "listing/entry_match.h"
#include "listing/listing_pass.h"
#include "platform/base/failure.h"
#include "platform/files/files.h"
#include "platform/journal/undo_journal.h"
#include "textio/number_forms.h"
#include "textio/text_ops.h"
#include "textio/text_source.h"

namespace dlcount {

namespace {

std::string CountText(float count) { return std::string(Trim(PrintForm(count))); }

// One listing's pass, as RewriteListing reads it, with the download lines
// it would write compared with the ones there instead of written. Returns
// how many entries would change and appends their lines to `out`.
int ListingChanges(const std::string& path, float header_line_count, EntryMatcher& matcher,
                   float downloads_counted, std::string& out) {
  ScreenEvents screen;
  PendingDownloadLine pending;
  std::string pending_name;
  int changed = 0;
  // The count an entry had is the last download line under it, or none.
  float had = 0;
  auto flush = [&] {
    if (!pending.pending) return;
    const std::string before = CountText(had);
    const std::string after = CountText(pending.new_count + pending.old_count);
    if (before != after) {
      out += "  " + pending_name + " " + before + " -> " + after + "\n";
      ++changed;
    }
  };
  TextSource listing(InputFile::Open(path, "listing"));
  std::string line;
  float header_counter = 0;
  while (!listing.AtEnd()) {
    listing.ReadLine(&line);
    // As the listing pass tells its lines.
    const std::string_view text = TextOfLine(line, listing.kind());
    if (header_counter < header_line_count) {
      header_counter += 1;
    } else if (IsEntryLine(text)) {
      flush();
      ClearPendingDownloadLine(pending);
      had = 0;
      pending_name = std::string(EntryName(text));
      SetUpPendingDownloadLine(pending,
                               matcher.MatchEntry(EntryName(text), downloads_counted, screen));
    }
    if (IsDownloadLine(text)) {
      float count = 0;
      if (!ReadDownloadCount(text, &count)) {
        throw Failure("cannot read download count in listing", path, "number out of range");
      }
      had = count;
      pending.old_count = ThroughNumberText(count);
    }
  }
  flush();
  listing.Close();
  return changed;
}

}  // namespace

std::string DryRun(const ConfigurationFile& configuration_file) {
  if (UndoJournal::InterruptedRunWaiting()) {
    throw Failure("cannot make a dry run", "",
                  "an interrupted run is still to be taken back; a run does that first");
  }
  const Configuration config = ReadConfiguration(configuration_file);
  CheckBeforeAnyChange(config, configuration_file);
  ScreenEvents screen;
  std::string tally;
  const LogScanResult scan = ScanDownloadLog(config.download_log_path, screen, &tally);
  std::unique_ptr<EntryMatcher> matcher = IndexedEntryMatcher::OverRecords(std::move(tally));
  std::string out;
  int entries = 0, listings_changed = 0;
  const size_t listings = ListingsOfRun(config);
  for (size_t index = 0; index < listings; ++index) {
    const std::string& path = config.listings[index];
    std::string lines;
    const int changed =
        ListingChanges(path, config.header_line_count, *matcher, scan.downloads_counted, lines);
    out += "listing " + path + "\n" + lines;
    entries += changed;
    listings_changed += changed > 0 ? 1 : 0;
  }
  out += "total: " + Counted(scan.downloads_counted, "download", "downloads") + " counted, " +
         Counted(entries, "entry changes", "entries change") + " in " +
         std::to_string(listings_changed) + " of " +
         Counted(double(listings), "listing", "listings") + "\n";
  // Behind the total, apart from the listings' lines.
  out += UnmatchedNamesText(matcher->NamesMatchedNowhereListed());
  return out;
}

}  // namespace dlcount
