// The status screen: the banner on rows 1 to 11 and the work area on rows 12
// to 25, drawn from the screen events of the run into a Screen. This file
// alone decides where each event writes, in which colours and with which
// labels.
#ifndef DLCOUNT_DISPLAY_STATUS_SCREEN_H_
#define DLCOUNT_DISPLAY_STATUS_SCREEN_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "display/screen.h"
#include "display/screen_events.h"

namespace dlcount {

// The banner.
inline constexpr uint8_t kFullBlock = 219;
inline constexpr int kBannerTitleRow = 3;
inline constexpr int kBannerTitleColumn = 15;
inline constexpr std::string_view kBannerTitle =
    "MERIDOX DOWNLOAD COUNTER & DIRECTORY UPDATER  2.3a";
inline constexpr int kWorkAreaTop = 12;
inline constexpr int kWorkAreaBottom = 25;

// What one entry's record loop leaves on the notice and progress rows: the
// loop's last record, its last compared record, and for each j of 0 to 2 the
// last record whose extension has more than j characters (0 for none).
struct RecordLoopEnd {
  int64_t last_record = 0;
  int64_t last_compared = 0;
  int64_t last_longer[3] = {0, 0, 0};
};

// The records whose events decide a cell that survives the loop, in record
// order, each once, zeros after them: raising only these leaves the screen
// as raising every record's does.
std::array<int64_t, 5> RecordsThatShow(const RecordLoopEnd& loop);

// Every event is drawn in full into the screen when it is raised; nothing is
// throttled here. A console puts the screen on a terminal.
class StatusScreen : public ScreenEvents {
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
  // Written at the cursor in the current colours, as console output: line
  // ends scroll the work area; no fit test.
  void ConsoleText(std::string_view text) override;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

 private:
  // Foreground `colour`, cursor at (row, column), then the item.
  void Item(int row, int column, int colour, std::string_view text);
  // The notice at row 12, column 60: "SKIPPING " and `rest` as two items,
  // so that a long name moves to the next row by itself.
  void SkipNotice(std::string_view rest, int colour);
  void CentredMessage(std::string_view text, int colour);
  void BlankCentredRow();

  Screen screen_;
};

}  // namespace dlcount

#endif  // DLCOUNT_DISPLAY_STATUS_SCREEN_H_
