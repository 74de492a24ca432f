// The screen events and step boundaries of work done ahead, written down in
// their order with copies of their values, to be raised and passed later,
// on the main thread, as the work would have raised and passed them.
#ifndef DLCOUNT_DISPLAY_RECORDED_EVENTS_H_
#define DLCOUNT_DISPLAY_RECORDED_EVENTS_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_events.h"
#include "platform/base/stop.h"

namespace dlcount {

class RecordedEvents : public ScreenEvents, public BoundaryRecorder {
 public:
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

  void BoundaryReached() override;
  // The work ended with `failure` here: the replay throws it at this point.
  void FailedHere(std::exception_ptr failure);

  // Raises every event on `screen` and passes every boundary
  // (StepBoundary(), which may throw a stop), in the order they came; then
  // rethrows the failure written down, if any.
  void Replay(ScreenEvents& screen) const;

  // Events and boundaries written down.
  size_t size() const { return entries_.size(); }
  // Forgets all, keeping the memory for the next record.
  void Clear();

 private:
  enum class Kind : uint8_t {
    kScreenCleared,
    kBanner,
    kLogScanHeader,
    kUploadSkipped,
    kNameExcluded,
    kDownloadFound,
    kReadingLine,
    kDownloadsLine,
    kByteCounters,
    kEntryHeader,
    kRecordSkippedForExtension,
    kRecordCompared,
    kMatchedCount,
    kListingCopying,
    kListingChanging,
    kBulletinWriting,
    kRunUndoing,
    kRunTakenBack,
    kEndScreen,
    kConsoleText,
    kBoundary,
  };
  // A text is a stretch of texts_.
  struct Text {
    uint32_t at = 0;
    uint32_t size = 0;
  };
  struct Entry {
    Kind kind;
    float first = 0;
    float second = 0;
    double wide = 0;
    Text text;
    Text more_text;
  };

  void Add(Kind kind, float first = 0, float second = 0, double wide = 0,
           std::string_view text = {}, std::string_view more_text = {});
  Text Keep(std::string_view text);
  std::string_view TextOf(Text text) const {
    return std::string_view(texts_).substr(text.at, text.size);
  }

  std::vector<Entry> entries_;
  std::string texts_;
  std::exception_ptr failure_;
};

}  // namespace dlcount

#endif  // DLCOUNT_DISPLAY_RECORDED_EVENTS_H_
