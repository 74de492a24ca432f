#include "display/status_screen.h"

#include <algorithm>
#include <string>

#include "textio/number_forms.h"

namespace dlcount {

namespace {

// Banner: rows 1 to 12 are drawn first; the bottom edge goes on row 12 and a
// scroll of rows 10 to 12 brings it up to row 11, leaving row 12 to the work
// area.
constexpr int kBannerTop = 1;
constexpr int kBannerBottom = 12;
constexpr int kBannerScrollTop = 10;
constexpr int kBannerFieldColour = kLightCyan;  // shows as cyan: 3 bits reach the cell
constexpr int kBannerFrameColour = kBlue;
constexpr int kBannerTitleColour = kWhite;
constexpr int kBannerSideColumns[] = {1, 2, 79, 80};

// The program's identification, each line centred within columns 3 to 78.
struct IdentificationLine {
  int row;
  int colour;
  std::string_view text;
};
constexpr IdentificationLine kIdentification[] = {
    {5, kDarkGrey, "A download counter and file listing updater for bulletin boards"},
    {7, kRed, "Reads the download log and writes the counts into every listing"},
    {9, kBlue, "F10 stops the run between two steps"},
};

constexpr int kWorkAreaColour = kDarkGrey;
constexpr int kWorkAreaBackground = kLightGrey;

// Log scan.
constexpr int kLogScanRow = 15;
constexpr int kLabelColumn = 26;  // the 12-character labels end in column 37
constexpr int kValueColumn = 38;
constexpr std::string_view kProcessingLabel = "PROCESSING: ";

constexpr int kSkipNoticeRow = 12;
constexpr int kSkipNoticeColumn = 60;
constexpr std::string_view kSkippingLabel = "SKIPPING ";
constexpr std::string_view kUploadWord = "UPLOAD";
constexpr int kSkippedColour = kRed;
// Blanks behind the label wipe out the name of an earlier notice: eleven
// for a counted download of the log (to column 79), ten for a compared tally
// record (to column 78).
constexpr std::string_view kDownloadWipe = "           ";
constexpr std::string_view kComparedWipe = "          ";
constexpr int kWipeColour = kDarkGrey;

constexpr int kReadingRow = 17;
constexpr std::string_view kReadingLabel = "   READING: ";
constexpr std::string_view kReadingWipe = "               ";  // 15 blanks, up to column 52

constexpr int kDownloadsRow = 19;
constexpr std::string_view kDownloadsLabel = " DOWNLOADS:";
constexpr int kNumberColumn = 37;  // grouped numbers fill 37-46; print forms sign here

constexpr int kTotalBytesRow = 21;
constexpr int kRemainingRow = 22;
constexpr int kByteLabelColumn = 14;
constexpr std::string_view kTotalBytesLabel = "TOTAL BYTES TO PROCESS:";
constexpr std::string_view kRemainingLabel = "             REMAINING:";

// Entry header.
constexpr int kTotalFilesRow = 21;
constexpr int kTotalFilesColumn = 25;
constexpr std::string_view kTotalFilesLabel = "TOTAL FILES:";
constexpr int kDirsRow = 23;
constexpr int kDirsColumn = 21;
constexpr std::string_view kDirsLabel = "DIR'S PROCESSED:";
constexpr int kListingRow = 13;
constexpr int kFileNameRow = 15;
constexpr std::string_view kFileNameLabel = " FILE NAME: ";
constexpr int kComparingRow = 17;
constexpr std::string_view kComparingLabel = " COMPARING: ";
constexpr int kMatchedRow = 19;
constexpr std::string_view kMatchedLabel = "   MATCHED: ";

// Record progress, on the comparing row.
constexpr std::string_view kRecordWipe = "            ";  // 12 blanks, up to column 49
constexpr int kOpenColumn = 52;
constexpr std::string_view kOpen = "( ";
constexpr int kRecordsColumn = 54;
constexpr int kOfBase = 53;  // " OF " stands at 53 + the length of m's number text
constexpr std::string_view kOf = " OF ";
constexpr std::string_view kClose = ")";

constexpr int kCentredRow = 16;
// "COPING" is the board's own word on this screen, misspelt since its first
// release; operators know the screen by it, so it stays.
constexpr std::string_view kCopyingMessage = "COPING DIRECTORY";
constexpr int kCopyingColour = kBlue;
constexpr std::string_view kChangingMessage = "CHANGING DIRECTORY";
constexpr int kChangingColour = kBlack;
constexpr std::string_view kBulletinMessage = "CREATING BULLETIN";
constexpr int kBulletinColour = kRed;
constexpr std::string_view kUndoingMessage = "UNDOING THIS RUN";
constexpr int kUndoingColour = kRed;
// In the undo's place and colours, so that its end shows where it was shown.
constexpr std::string_view kTakenBackMessage = "THIS RUN WAS TAKEN BACK";

constexpr int kEndScreenColumn = 40;
constexpr int kEndScreenLineEnds = 3;

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

}  // namespace

std::array<int64_t, 5> RecordsThatShow(const RecordLoopEnd& loop) {
  // The last record decides columns 60-68 of the notice row ("SKIPPING "),
  // the last one per extension length columns 69-71, and the last compared
  // one columns 72-78 and the progress row.
  std::array<int64_t, 5> shown = {loop.last_record, loop.last_compared, loop.last_longer[0],
                                  loop.last_longer[1], loop.last_longer[2]};
  // Five numbers: sorted by insertion, then each kept once.
  for (size_t i = 1; i < shown.size(); ++i) {
    const int64_t k = shown[i];
    size_t place = i;
    for (; place > 0 && shown[place - 1] > k; --place) shown[place] = shown[place - 1];
    shown[place] = k;
  }
  size_t count = 0;
  for (int64_t k : shown) {
    if (k != 0 && (count == 0 || shown[count - 1] != k)) shown[count++] = k;
  }
  std::fill(shown.begin() + count, shown.end(), 0);
  return shown;
}

void StatusScreen::Item(int row, int column, int colour, std::string_view text) {
  screen_.SetForeground(colour);
  screen_.Position(row, column);
  screen_.WriteItem(text);
}

void StatusScreen::ScreenCleared() {
  screen_.SetForeground(kLightGrey);
  screen_.SetBackground(kBlack);
  screen_.ClearAll();
}

void StatusScreen::Banner() {
  Screen& s = screen_;
  s.SetWindow(kBannerTop, kBannerBottom);
  s.SetBackground(kBannerFieldColour);
  s.ClearWindow();
  s.SetForeground(kBannerFrameColour);
  const std::string edge(kScreenColumns, static_cast<char>(kFullBlock));
  s.Position(kBannerTop, 1);
  s.WriteItem(edge);
  s.LineEnd();
  const std::string block(1, static_cast<char>(kFullBlock));
  for (int row = kBannerTop + 1; row <= kBannerBottom - 1; ++row) {
    for (int column : kBannerSideColumns) {
      s.Position(row, column);
      s.WriteItem(block);
      s.LineEnd();
    }
  }
  Item(kBannerTitleRow, kBannerTitleColumn, kBannerTitleColour, kBannerTitle);
  s.LineEnd();
  for (const IdentificationLine& line : kIdentification) {
    Item(line.row, CentreColumn(static_cast<int>(line.text.size())), line.colour, line.text);
    s.LineEnd();
  }
  s.SetWindow(kBannerScrollTop, kBannerBottom);
  s.SetForeground(kBannerFrameColour);
  s.SetBackground(kBannerFieldColour);
  s.Position(kBannerBottom, 1);
  s.WriteItem(edge);
  s.LineEnd();  // the cursor is past column 80 on the bottom row: rows 10-12 move up
  s.SetWindow(kWorkAreaTop, kWorkAreaBottom);
  s.SetForeground(kWorkAreaColour);
  s.SetBackground(kWorkAreaBackground);
  s.ClearWindow();
}

void StatusScreen::LogScanHeader(std::string_view log_path) {
  Item(kLogScanRow, kLabelColumn, kDarkGrey, kProcessingLabel);
  Item(kLogScanRow, kValueColumn, kBlack, log_path);
  screen_.LineEnd();
}

void StatusScreen::SkipNotice(std::string_view rest, int colour) {
  screen_.SetForeground(colour);
  screen_.Position(kSkipNoticeRow, kSkipNoticeColumn);
  screen_.WriteItem(kSkippingLabel);
  screen_.WriteItem(rest);
  screen_.LineEnd();
}

void StatusScreen::UploadSkipped() { SkipNotice(kUploadWord, kSkippedColour); }

void StatusScreen::NameExcluded(std::string_view file_name) {
  SkipNotice(file_name, kSkippedColour);
}

void StatusScreen::DownloadFound() { SkipNotice(kDownloadWipe, kWipeColour); }

void StatusScreen::ReadingLine(std::string_view file_name) {
  Item(kReadingRow, kLabelColumn, kDarkGrey, kReadingLabel);
  Item(kReadingRow, kValueColumn, kDarkGrey, kReadingWipe);
  screen_.LineEnd();
  Item(kReadingRow, kValueColumn, kRed, file_name);
  screen_.LineEnd();
}

void StatusScreen::DownloadsLine(float downloads_counted) {
  Item(kDownloadsRow, kLabelColumn, kDarkGrey, kDownloadsLabel);
  screen_.SetForeground(kBrown);
  screen_.Position(kDownloadsRow, kNumberColumn);
  screen_.WriteBytes(GroupedNumber(downloads_counted));
  screen_.LineEnd();
}

void StatusScreen::ByteCounters(float total_bytes, double remaining_bytes) {
  Item(kTotalBytesRow, kByteLabelColumn, kDarkGrey, kTotalBytesLabel);
  screen_.SetForeground(kBlue);
  screen_.Position(kTotalBytesRow, kNumberColumn);
  screen_.WriteBytes(GroupedNumber(total_bytes));
  screen_.LineEnd();
  Item(kRemainingRow, kByteLabelColumn, kDarkGrey, kRemainingLabel);
  screen_.SetForeground(kBlue);
  screen_.Position(kRemainingRow, kNumberColumn);
  screen_.WriteBytes(GroupedNumber(remaining_bytes));
  screen_.LineEnd();
}

void StatusScreen::EntryHeader(float files_counter, float listings_processed,
                               std::string_view listing_path, std::string_view entry_name) {
  screen_.SetForeground(kWorkAreaColour);
  screen_.SetBackground(kWorkAreaBackground);
  screen_.ClearWindow();
  Item(kTotalFilesRow, kTotalFilesColumn, kDarkGrey, kTotalFilesLabel);
  Item(kTotalFilesRow, kNumberColumn, kWhite, PrintForm(files_counter));
  screen_.LineEnd();
  Item(kDirsRow, kDirsColumn, kDarkGrey, kDirsLabel);
  Item(kDirsRow, kNumberColumn, kBlack, PrintForm(listings_processed));
  screen_.LineEnd();
  Item(kListingRow, kLabelColumn, kDarkGrey, kProcessingLabel);
  Item(kListingRow, kValueColumn, kBlack, listing_path);
  screen_.LineEnd();
  Item(kFileNameRow, kLabelColumn, kDarkGrey, kFileNameLabel);
  Item(kFileNameRow, kValueColumn, kRed, entry_name);
  screen_.LineEnd();
  Item(kComparingRow, kLabelColumn, kDarkGrey, kComparingLabel);
  screen_.LineEnd();
  Item(kMatchedRow, kLabelColumn, kDarkGrey, kMatchedLabel);
  screen_.LineEnd();
}

void StatusScreen::RecordSkippedForExtension(std::string_view extension) {
  SkipNotice(extension, kSkippedColour);
}

void StatusScreen::RecordCompared(std::string_view record_name, float n, float m) {
  SkipNotice(kComparedWipe, kWipeColour);
  Item(kComparingRow, kValueColumn, kDarkGrey, kRecordWipe);
  screen_.LineEnd();
  Item(kComparingRow, kValueColumn, kBrown, record_name);
  screen_.LineEnd();
  Item(kComparingRow, kOpenColumn, kDarkGrey, kOpen);
  Item(kComparingRow, kRecordsColumn, kBlack, WithoutBlanks(NumberText(n)));
  const std::string m_text = NumberText(m);
  Item(kComparingRow, kOfBase + static_cast<int>(m_text.size()), kDarkGrey, kOf);
  screen_.SetForeground(kBlack);
  screen_.WriteItem(m_text);
  screen_.SetForeground(kDarkGrey);
  screen_.WriteItem(kClose);
  screen_.LineEnd();
}

void StatusScreen::MatchedCount(float match_count) {
  Item(kMatchedRow, kNumberColumn, kMagenta, PrintForm(match_count));
  screen_.LineEnd();
}

void StatusScreen::CentredMessage(std::string_view text, int colour) {
  Item(kCentredRow, CentreColumn(static_cast<int>(text.size())), colour, text);
  screen_.LineEnd();
}

void StatusScreen::ListingCopying() {
  screen_.ClearWindow();
  CentredMessage(kCopyingMessage, kCopyingColour);
}

// Over the copying message, on the same row.
void StatusScreen::ListingChanging() { CentredMessage(kChangingMessage, kChangingColour); }

// 80 blanks and a line end.
void StatusScreen::BlankCentredRow() {
  screen_.Position(kCentredRow, 1);
  screen_.WriteItem(std::string(kScreenColumns, ' '));
  screen_.LineEnd();
}

void StatusScreen::BulletinWriting() {
  BlankCentredRow();
  CentredMessage(kBulletinMessage, kBulletinColour);
}

void StatusScreen::RunUndoing() {
  BlankCentredRow();
  CentredMessage(kUndoingMessage, kUndoingColour);
}

void StatusScreen::RunTakenBack() {
  BlankCentredRow();
  CentredMessage(kTakenBackMessage, kUndoingColour);
}

void StatusScreen::EndScreen() {
  screen_.ClearWindow();
  Item(kCentredRow, kEndScreenColumn, kBlue, "");
  screen_.LineEnd();
  for (int i = 0; i < kEndScreenLineEnds; ++i) screen_.LineEnd();
}

void StatusScreen::ConsoleText(std::string_view text) { screen_.WriteConsoleText(text); }

}  // namespace dlcount
