#include "bulletin/bulletin.h"

#include "platform/base/clock.h"
#include "platform/base/failure.h"
#include "platform/files/file_names.h"
#include "platform/files/files.h"
#include "textio/number_forms.h"

namespace dlcount {

namespace {

// Code page 437 single-line box drawing.
constexpr char kTopLeft = '\xDA';       // 218
constexpr char kTopRight = '\xBF';      // 191
constexpr char kBottomLeft = '\xC0';    // 192
constexpr char kBottomRight = '\xD9';   // 217
constexpr char kVertical = '\xB3';      // 179
constexpr char kHorizontal = '\xC4';    // 196
constexpr char kDividerLeft = '\xC3';   // 195
constexpr char kDividerRight = '\xB4';  // 180

// Inner width of the box, between its two frame characters.
constexpr int kInner = 75;

constexpr std::string_view kTitle = "MERIDOX DOWNLOAD COUNTER & DIR UPDATER 2.3a";
constexpr std::string_view kIdentification =
    "  EVERY FILE IN THE LISTINGS SHOWS HOW MANY TIMES IT HAS BEEN DOWNLOADED  ";
static_assert(kTitle.size() == 43);
static_assert(kIdentification.size() == 74);  // holds no colour codes

constexpr std::string_view kFilesLabel = "@X7FFILES ANALYSED THIS RUN:@X74";
constexpr std::string_view kDownloadsLabel = "@X7FDOWNLOADS PROCESSED THIS RUN:@X74";

// Tabulation columns of the value lines. The rule counts colour codes as
// columns, so these lie past column 80; without the codes the labels start in
// column 22, the numbers in 53 and the right edge stands in 78.
constexpr int kLabelColumn = 26;
constexpr int kNumberColumn = 65;
constexpr int kStatisticEndColumn = 90;
constexpr int kLastRunEndColumn = 98;

void Line(TextSink& sink, std::string_view text) {
  sink.Write(text);
  sink.LineEnd();
}

// The top edge has a colour code behind its corner; the divider and the
// bottom edge have none.
std::string Edge(std::string_view left_code, char left, std::string_view after_left, char right,
                 std::string_view right_code) {
  std::string line(left_code);
  line += left;
  line += after_left;
  line.append(kInner, kHorizontal);
  line += "@X7F";
  line += right;
  line += right_code;
  return line;
}

std::string Frame(std::string_view left_code, std::string_view right_code) {
  std::string line(left_code);
  line += kVertical;
  line.append(kInner, ' ');
  line += "@X7F";
  line += kVertical;
  line += right_code;
  return line;
}

std::string FrameA() { return Frame("@X78 ", " @X0F"); }
std::string FrameB() { return Frame("@X78@X78 ", " @X01"); }

void StatisticLine(TextSink& sink, std::string_view label, float value) {
  sink.Write("@X78 ");
  sink.Write(std::string_view(&kVertical, 1));
  sink.Tab(kLabelColumn);
  sink.Write(label);
  sink.Tab(kNumberColumn);
  sink.WriteNumber(value);
  sink.Tab(kStatisticEndColumn);
  sink.Write("@X7F");
  sink.Write(std::string_view(&kVertical, 1));
  Line(sink, " @X0F");
}

}  // namespace

void WriteBulletinHead(TextSink& sink) {
  Line(sink, "@CLS@");
  Line(sink, Edge("@X78 ", kTopLeft, "@X7F", kTopRight, " @X01"));
  Line(sink, FrameA());

  std::string title = "@X78 ";
  title += kVertical;
  title.append(5, ' ');
  title += "@X79";
  title.append(11, ' ');
  title += kTitle;
  title.append(15, ' ');
  title += "@X71 @X7F";
  title += kVertical;
  title += " @X01";
  Line(sink, title);

  Line(sink, FrameB());
  std::string identification = "@X78 @X78";
  identification += kVertical;
  identification += " @X71";
  identification += kIdentification;
  identification += "@X7F";
  identification += kVertical;
  identification += " @X01";
  Line(sink, identification);
  Line(sink, FrameB());

  Line(sink, Edge("@X78 @X78", kDividerLeft, "", kDividerRight, " @X0F"));
  Line(sink, FrameA());
}

void WriteBulletinTail(TextSink& sink, std::string_view time_text, std::string_view date_text,
                       float files_analysed, float downloads_counted) {
  std::string last_run = "@X79LAST RUN AT: @X78";
  last_run += time_text;
  last_run += " @X79ON:@X78 ";
  last_run += date_text;
  sink.Write("@X78 ");
  sink.Write(std::string_view(&kVertical, 1));
  sink.Tab(kLabelColumn);
  sink.Write(last_run);
  sink.Tab(kLastRunEndColumn);
  sink.Write("@X7F");
  sink.Write(std::string_view(&kVertical, 1));
  Line(sink, " @X0F");

  Line(sink, FrameA());
  Line(sink, FrameA());
  StatisticLine(sink, kFilesLabel, files_analysed);
  Line(sink, FrameA());
  Line(sink, FrameA());
  StatisticLine(sink, kDownloadsLabel, downloads_counted);
  Line(sink, FrameA());
  Line(sink, Edge("@X78 @X78", kBottomLeft, "", kBottomRight, " @X0F"));
}

namespace {
// Declared before the new file, so the file is closed before it is removed.
class RemovedUnlessMoved {
 public:
  explicit RemovedUnlessMoved(const std::string& path) : path_(path) {}
  ~RemovedUnlessMoved() {
    if (moved) return;
    try {
      DeleteFiles(path_, "bulletin");
    } catch (const Failure&) {
      // Never made, or the run is ending on another reason already.
    }
  }
  RemovedUnlessMoved(const RemovedUnlessMoved&) = delete;
  RemovedUnlessMoved& operator=(const RemovedUnlessMoved&) = delete;
  bool moved = false;

 private:
  const std::string& path_;
};
}  // namespace

void WriteBulletin(const std::string& bulletin_path, float files_analysed, float downloads_counted,
                   ScreenEvents& screen, ReplaceService& board) {
  // The old platform could only make a bulletin of a short name.
  std::string host, reason;
  if (!ResolveName(bulletin_path, NameUse::kWrite, &host, &reason)) {
    throw Failure("cannot create bulletin", bulletin_path, reason);
  }
  const std::string new_path = NewBulletinName(bulletin_path);
  RemovedUnlessMoved new_file(new_path);
  OutputFile file = OutputFile::CreateNew(new_path, "bulletin");
  screen.BulletinWriting();
  TextSink sink(&file);
  WriteBulletinHead(sink);
  // The time first, then the date, each read as it is needed.
  std::string time_text = TimeText(ReadClockTime());
  std::string date_text = DateText(ReadClockDate());
  WriteBulletinTail(sink, time_text, date_text, files_analysed, downloads_counted);
  file.Close();
  board.ReplaceBulletin(bulletin_path, new_path);
  new_file.moved = true;
}

}  // namespace dlcount
