// The named screen events through which the run shows its progress. Each
// event says what happened and carries its values; the status screen alone
// decides the texts, the colours and where they are drawn.
#ifndef DLCOUNT_DISPLAY_SCREEN_EVENTS_H_
#define DLCOUNT_DISPLAY_SCREEN_EVENTS_H_

#include <string_view>

namespace dlcount {

// Every event draws nothing unless a screen overrides it: this class itself
// is the screen of a run that shows nothing.
class ScreenEvents {
 public:
  virtual ~ScreenEvents() = default;

  virtual void ScreenCleared() {}
  virtual void Banner() {}

  // The download log scan.
  virtual void LogScanHeader(std::string_view /*log_path*/) {}
  virtual void UploadSkipped() {}
  virtual void NameExcluded(std::string_view /*file_name*/) {}
  // A counted download was found; its name follows in ReadingLine.
  virtual void DownloadFound() {}
  virtual void ReadingLine(std::string_view /*file_name*/) {}
  virtual void DownloadsLine(float /*downloads_counted*/) {}
  virtual void ByteCounters(float /*total_bytes*/, double /*remaining_bytes*/) {}

  // One entry line of a listing. `files_counter` counts the entries met so
  // far, this one included.
  virtual void EntryHeader(float /*files_counter*/, float /*listings_processed*/,
                           std::string_view /*listing_path*/, std::string_view /*entry_name*/) {}
  // Tally record `record_name`, the (n+1)-th, of `m` records: passed over
  // because its extension (its last three characters) does not occur in the
  // entry name, or compared with the entry name.
  virtual void RecordSkippedForExtension(std::string_view /*extension*/) {}
  virtual void RecordCompared(std::string_view /*record_name*/, float /*n*/, float /*m*/) {}
  virtual void MatchedCount(float /*match_count*/) {}

  // The replace step of a listing: the working copy is being copied over
  // the listing, then the listing's change is being finished.
  virtual void ListingCopying() {}
  virtual void ListingChanging() {}
  virtual void BulletinWriting() {}
  // The run ends early and takes its changes back; then it has.
  virtual void RunUndoing() {}
  virtual void RunTakenBack() {}
  virtual void EndScreen() {}

  // Console text written at the cursor in the current colours: what the
  // built-in command interpreter shows, and the break key's messages.
  virtual void ConsoleText(std::string_view /*text*/) {}
};

}  // namespace dlcount

#endif  // DLCOUNT_DISPLAY_SCREEN_EVENTS_H_
