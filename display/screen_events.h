// The named screen events through which the run shows its progress. Each
// event says what happened and carries its values; the status screen alone
// decides the texts, the colours and where they are drawn.
#ifndef DLCOUNT_DISPLAY_SCREEN_EVENTS_H_
#define DLCOUNT_DISPLAY_SCREEN_EVENTS_H_

#include <string_view>

namespace dlcount {

class ScreenEvents {
 public:
  virtual ~ScreenEvents() = default;

  virtual void ScreenCleared() = 0;
  virtual void Banner() = 0;

  // The download log scan.
  virtual void LogScanHeader(std::string_view log_path) = 0;
  virtual void UploadSkipped() = 0;
  virtual void NameExcluded(std::string_view file_name) = 0;
  // A counted download was found; its name follows in ReadingLine.
  virtual void DownloadFound() = 0;
  virtual void ReadingLine(std::string_view file_name) = 0;
  virtual void DownloadsLine(float downloads_counted) = 0;
  virtual void ByteCounters(float total_bytes, double remaining_bytes) = 0;

  // One entry line of a listing. `files_counter` counts the entries met so
  // far, this one included.
  virtual void EntryHeader(float files_counter, float listings_processed,
                           std::string_view listing_path, std::string_view entry_name) = 0;
  // Tally record `record_name`, the (n+1)-th, of `m` records: passed over
  // because its extension (its last three characters) does not occur in the
  // entry name, or compared with the entry name.
  virtual void RecordSkippedForExtension(std::string_view extension) = 0;
  virtual void RecordCompared(std::string_view record_name, float n, float m) = 0;
  virtual void MatchedCount(float match_count) = 0;

  // The replace step of a listing: the working copy is being copied over
  // the listing, then the listing's change is being finished.
  virtual void ListingCopying() = 0;
  virtual void ListingChanging() = 0;
  virtual void BulletinWriting() = 0;
  // The run ends early and takes its changes back; then it has.
  virtual void RunUndoing() = 0;
  virtual void RunTakenBack() = 0;
  virtual void EndScreen() = 0;

  // Console text written at the cursor in the current colours: what the
  // built-in command interpreter shows, and the break key's messages.
  virtual void ConsoleText(std::string_view text) = 0;
};

// Draws nothing.
class NullScreen : public ScreenEvents {
 public:
  void ScreenCleared() override {}
  void Banner() override {}
  void LogScanHeader(std::string_view) override {}
  void UploadSkipped() override {}
  void NameExcluded(std::string_view) override {}
  void DownloadFound() override {}
  void ReadingLine(std::string_view) override {}
  void DownloadsLine(float) override {}
  void ByteCounters(float, double) override {}
  void EntryHeader(float, float, std::string_view, std::string_view) override {}
  void RecordSkippedForExtension(std::string_view) override {}
  void RecordCompared(std::string_view, float, float) override {}
  void MatchedCount(float) override {}
  void ListingCopying() override {}
  void ListingChanging() override {}
  void BulletinWriting() override {}
  void RunUndoing() override {}
  void RunTakenBack() override {}
  void EndScreen() override {}
  void ConsoleText(std::string_view) override {}
};

}  // namespace dlcount

#endif  // DLCOUNT_DISPLAY_SCREEN_EVENTS_H_
