/*
 * Appends one string per screen event to the public vector, so its order is the order of the
 * calls. Nothing here clears it: ScreenCleared is recorded like the rest, and earlier events stay.
 */
#include "testing/recording_screen.h"

#include <cstdio>

namespace dlcount {

namespace {
// Ten significant digits: 3 gives "3" without a decimal point, while the float 0.1, widened to
// double, gives "0.1000000015".
std::string Num(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}
// Copies the characters, so a recorded event stays valid after the caller's buffer changes.
std::string Str(std::string_view s) { return std::string(s); }
}  // namespace

void RecordingScreen::ScreenCleared() { events.push_back("ScreenCleared()"); }
void RecordingScreen::Banner() { events.push_back("Banner()"); }
void RecordingScreen::LogScanHeader(std::string_view p) {
  events.push_back("LogScanHeader(" + Str(p) + ")");
}
void RecordingScreen::UploadSkipped() { events.push_back("UploadSkipped()"); }
// An empty name leaves "NameExcluded()", the same shape as an event without values.
void RecordingScreen::NameExcluded(std::string_view n) {
  events.push_back("NameExcluded(" + Str(n) + ")");
}
void RecordingScreen::DownloadFound() { events.push_back("DownloadFound()"); }
void RecordingScreen::ReadingLine(std::string_view n) {
  events.push_back("ReadingLine(" + Str(n) + ")");
}
void RecordingScreen::DownloadsLine(float d) { events.push_back("DownloadsLine(" + Num(d) + ")"); }
// The float total holds 24 significant bits, the double remainder 53: 16777217 passed for both is
// recorded as "ByteCounters(16777216|16777217)".
void RecordingScreen::ByteCounters(float t, double r) {
  events.push_back("ByteCounters(" + Num(t) + "|" + Num(r) + ")");
}
void RecordingScreen::EntryHeader(float f, float l, std::string_view p, std::string_view e) {
  events.push_back("EntryHeader(" + Num(f) + "|" + Num(l) + "|" + Str(p) + "|" + Str(e) + ")");
}
void RecordingScreen::RecordSkippedForExtension(std::string_view e) {
  events.push_back("RecordSkippedForExtension(" + Str(e) + ")");
}
void RecordingScreen::RecordCompared(std::string_view r, float n, float m) {
  events.push_back("RecordCompared(" + Str(r) + "|" + Num(n) + "|" + Num(m) + ")");
}
void RecordingScreen::MatchedCount(float m) { events.push_back("MatchedCount(" + Num(m) + ")"); }
void RecordingScreen::ListingCopying() { events.push_back("ListingCopying()"); }
void RecordingScreen::ListingChanging() { events.push_back("ListingChanging()"); }
void RecordingScreen::BulletinWriting() { events.push_back("BulletinWriting()"); }
void RecordingScreen::RunUndoing() { events.push_back("RunUndoing()"); }
void RecordingScreen::RunTakenBack() { events.push_back("RunTakenBack()"); }
void RecordingScreen::EndScreen() { events.push_back("EndScreen()"); }
// The text goes in unescaped, so line ends within it stay inside this single event.
void RecordingScreen::ConsoleText(std::string_view t) {
  events.push_back("ConsoleText(" + Str(t) + ")");
}

}  // namespace dlcount
