// A screen that writes every event down as one line of text, for tests that
// check which events a step raises, in which order and with which values.
#ifndef DLCOUNT_TESTING_RECORDING_SCREEN_H_
#define DLCOUNT_TESTING_RECORDING_SCREEN_H_

#include <string>
#include <vector>

#include "display/screen_events.h"

namespace dlcount {

// Each event becomes "Name(value|value)", numbers printed as by "%.10g",
// for example "ByteCounters(1000|872)".
class RecordingScreen : public ScreenEvents {
 public:
  std::vector<std::string> events;

  void ScreenCleared() override;
  void Banner() override;
  void LogScanHeader(std::string_view log_path) override;
  void UploadSkipped() override;
  void NameExcluded(std::string_view file_name) override;
  void DownloadFound() override;
  void ReadingLine(std::string_view file_name) override;
  void DownloadsLine(float downloads_counted) override;
  void ByteCounters(float total_bytes, double remaining_bytes) override;
  void EntryHeader(float files_counter, float listings_processed, std::string_view listing_path,
                   std::string_view entry_name) override;
  void RecordSkippedForExtension(std::string_view extension) override;
  void RecordCompared(std::string_view record_name, float n, float m) override;
  void MatchedCount(float match_count) override;
  void ListingCopying() override;
  void ListingChanging() override;
  void BulletinWriting() override;
  void RunUndoing() override;
  void RunTakenBack() override;
  void EndScreen() override;
  void ConsoleText(std::string_view text) override;
};

}  // namespace dlcount

#endif  // DLCOUNT_TESTING_RECORDING_SCREEN_H_
