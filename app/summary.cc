/*
 * Turns the report of a finished run and its elapsed time into text: one sentence, one JSON
 * object, or a list of names. The functions only build strings and share no state, so they can be
 * called in any order. Both summaries read the same report fields through the same number helpers,
 * but each spells out its own list, so a new figure has to be added to both.
 */
#include "app/summary.h"

#include <cstdio>

#include "platform/base/failure.h"
#include "platform/console/terminal.h"
#include "textio/text_ops.h"

namespace dlcount {

namespace {

// Cuts to tenths in integer arithmetic instead of rounding: 12345 ms gives 12 and 345 / 100 = 3,
// so "12.3". SummaryJson writes the result without quotes, so it must stay a plain number.
std::string Seconds(int64_t elapsed_ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%01lld", static_cast<long long>(elapsed_ms / 1000),
                static_cast<long long>(elapsed_ms % 1000 / 100));
  return text;
}

// The fixed form without decimals keeps exponents and points out of large counts, so the digits
// also serve as a JSON number.
std::string Whole(double count) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f", count);
  return text;
}

// A name as a JSON string: its code page 437 glyphs in UTF-8, control
// bytes, the quote and the backslash escaped.
std::string JsonString(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    // Where char is signed, a byte from 128 up would be negative and pass the test for control
    // bytes below 32. As unsigned it reaches CellGlyph.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 32 || byte == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      text += escaped;
    } else {
      text += CellGlyph(byte, GlyphSet::kUtf8);
    }
  }
  return text + "\"";
}

}  // namespace

std::string SummaryLine(const RunReport& report, int64_t elapsed_ms) {
  const LogScanResult& scan = report.scan;
  const std::string records =
      scan.no_log
          ? "no download log, "
          : Counted(scan.downloads_counted, "download", "downloads") + " counted, " +
                Counted(scan.uploads_skipped, "upload", "uploads") + " and " +
                Counted(scan.names_excluded, "excluded name", "excluded names") + " skipped, ";
  return "summary: " + records + Counted(report.listings_replaced, "listing", "listings") +
         " replaced, " + Whole(report.listings_left_alone) + " left alone, " +
         Counted(static_cast<double>(report.entries_counted_into), "entry", "entries") +
         " changed, " +
         Counted(static_cast<double>(report.names_matched_nowhere), "name", "names") +
         " matched no entry, " + Seconds(elapsed_ms) + " seconds";
}

std::string SummaryJson(const RunReport& report, int64_t elapsed_ms) {
  const LogScanResult& scan = report.scan;
  // A night without a log says so first; its counts are all 0.
  std::string json = std::string(scan.no_log ? "{\"download_log\":false," : "{") +
                     "\"downloads_counted\":" + Whole(scan.downloads_counted) +
                     ",\"uploads_skipped\":" + Whole(scan.uploads_skipped) +
                     ",\"excluded_names_skipped\":" + Whole(scan.names_excluded) +
                     ",\"listings_replaced\":" + Whole(report.listings_replaced) +
                     ",\"listings_left_alone\":" + Whole(report.listings_left_alone) +
                     ",\"entries_changed\":" + Whole(double(report.entries_counted_into)) +
                     ",\"names_matched_no_entry\":" + Whole(double(report.names_matched_nowhere)) +
                     ",\"seconds\":" + Seconds(elapsed_ms);
  // The key is there whenever list_unmatched is set, even with an empty array, so a reader can
  // tell "no names" from "not listed".
  if (report.list_unmatched) {
    json += ",\"unmatched_names\":[";
    for (size_t i = 0; i < report.unmatched.size(); ++i) {
      const NameDownloads& name = report.unmatched[i];
      json += std::string(i == 0 ? "" : ",") + "{\"name\":" + JsonString(name.name) +
              ",\"downloads\":" + Whole(double(name.downloads)) + "}";
    }
    json += "]";
  }
  return json + "}";
}

std::string UnmatchedNamesText(const std::vector<NameDownloads>& names) {
  if (names.empty()) return "";
  std::string text = Counted(double(names.size()), "name", "names") + " matched no entry:\n";
  for (const NameDownloads& name : names) {
    // An empty name would leave only blanks before its count, so words stand in for it.
    text += "  " + (name.name.empty() ? std::string("(empty name)") : ShownPath(name.name)) + " " +
            Counted(double(name.downloads), "download", "downloads") + "\n";
  }
  return text;
}

}  // namespace dlcount
