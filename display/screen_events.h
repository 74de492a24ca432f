// The named screen events through which the run shows its progress. The
// raising code supplies the values; the status screen alone decides where and
// in which colours they are drawn.
#ifndef DLCOUNT_DISPLAY_SCREEN_EVENTS_H_
#define DLCOUNT_DISPLAY_SCREEN_EVENTS_H_

#include <string_view>

namespace dlcount {

// Foreground colour numbers the raising code chooses.
inline constexpr int kColourBlack = 0;
inline constexpr int kColourBlue = 1;
inline constexpr int kColourRed = 4;
inline constexpr int kColourDarkGrey = 8;

class ScreenEvents {
 public:
  virtual ~ScreenEvents() = default;

  virtual void ScreenCleared() = 0;
  virtual void Banner() = 0;
  virtual void LogScanHeader(std::string_view log_path) = 0;
  virtual void SkipNotice(std::string_view text, int colour) = 0;
  virtual void ReadingLine(std::string_view file_name) = 0;
  virtual void DownloadsLine(float downloads_counted) = 0;
  virtual void ByteCounters(float total_bytes, double remaining_bytes) = 0;
  virtual void EntryHeader(float files_counter, float listings_processed,
                           std::string_view listing_path, std::string_view entry_name) = 0;
  virtual void RecordProgress(std::string_view record_name, float n, float m) = 0;
  virtual void MatchedCount(float match_count) = 0;
  virtual void WorkAreaCleared() = 0;
  virtual void CentredMessage(std::string_view text, int colour) = 0;
  // 80 blanks at (row, 1) and a line end; the bulletin blanks row 16 so.
  virtual void RowBlanked(int row) = 0;
  virtual void EndScreen() = 0;

  // Console text written at the cursor in the current colours: what the
  // built-in command interpreter shows, and the break key's messages.
  virtual void ConsoleText(std::string_view text) = 0;
  // Around every command: the terminal shows the final state before the
  // command runs, and is drawn again in full after it.
  virtual void CommandStarting() = 0;
  virtual void CommandEnded() = 0;
  // Draws what is pending now (before the program ends or waits for a key).
  virtual void Present() = 0;
};

// Draws nothing.
class NullScreen : public ScreenEvents {
 public:
  void ScreenCleared() override {}
  void Banner() override {}
  void LogScanHeader(std::string_view) override {}
  void SkipNotice(std::string_view, int) override {}
  void ReadingLine(std::string_view) override {}
  void DownloadsLine(float) override {}
  void ByteCounters(float, double) override {}
  void EntryHeader(float, float, std::string_view, std::string_view) override {}
  void RecordProgress(std::string_view, float, float) override {}
  void MatchedCount(float) override {}
  void WorkAreaCleared() override {}
  void CentredMessage(std::string_view, int) override {}
  void RowBlanked(int) override {}
  void EndScreen() override {}
  void ConsoleText(std::string_view) override {}
  void CommandStarting() override {}
  void CommandEnded() override {}
  void Present() override {}
};

}  // namespace dlcount

#endif  // DLCOUNT_DISPLAY_SCREEN_EVENTS_H_
