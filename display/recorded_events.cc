/*
 * Writes screen events and step boundaries into one list and later raises them in the same order
 * on another screen. Each override hands its values to Add, which copies the texts into one shared
 * string; Replay takes them out again by kind, so an override and its case must agree on which
 * slot holds which value. Replay changes nothing in the record, which can be replayed again until
 * Clear empties it.
 */
#include "display/recorded_events.h"

namespace dlcount {

// Gives back an offset and a length instead of a view, because a later append may move the
// string's memory. With "ABC" already kept, "DE" gives offset 3 and size 2. Both are 32 bits wide,
// so the texts of one record must stay below 4 GiB.
RecordedEvents::Text RecordedEvents::Keep(std::string_view text) {
  Text kept{static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size())};
  texts_.append(text);
  return kept;
}

void RecordedEvents::Add(Kind kind, float first, float second, double wide, std::string_view text,
                         std::string_view more_text) {
  // An event without text still gets two stretches of size 0, which read back as empty views.
  entries_.push_back(Entry{kind, first, second, wide, Keep(text), Keep(more_text)});
}

void RecordedEvents::ScreenCleared() { Add(Kind::kScreenCleared); }
void RecordedEvents::Banner() { Add(Kind::kBanner); }
void RecordedEvents::LogScanHeader(std::string_view log_path) {
  Add(Kind::kLogScanHeader, 0, 0, 0, log_path);
}
void RecordedEvents::UploadSkipped() { Add(Kind::kUploadSkipped); }
void RecordedEvents::NameExcluded(std::string_view file_name) {
  Add(Kind::kNameExcluded, 0, 0, 0, file_name);
}
void RecordedEvents::DownloadFound() { Add(Kind::kDownloadFound); }
void RecordedEvents::ReadingLine(std::string_view file_name) {
  Add(Kind::kReadingLine, 0, 0, 0, file_name);
}
void RecordedEvents::DownloadsLine(float downloads_counted) {
  Add(Kind::kDownloadsLine, downloads_counted);
}
// The remaining bytes go into the wide slot, since a float is exact for every whole number only up
// to 16777216.
void RecordedEvents::ByteCounters(float total_bytes, double remaining_bytes) {
  Add(Kind::kByteCounters, total_bytes, 0, remaining_bytes);
}
// The one event with two texts: the listing path goes first and the entry name second, and Replay
// relies on that.
void RecordedEvents::EntryHeader(float files_counter, float listings_processed,
                                 std::string_view listing_path, std::string_view entry_name) {
  Add(Kind::kEntryHeader, files_counter, listings_processed, 0, listing_path, entry_name);
}
void RecordedEvents::RecordSkippedForExtension(std::string_view extension) {
  Add(Kind::kRecordSkippedForExtension, 0, 0, 0, extension);
}
void RecordedEvents::RecordCompared(std::string_view record_name, float n, float m) {
  Add(Kind::kRecordCompared, n, m, 0, record_name);
}
void RecordedEvents::MatchedCount(float match_count) { Add(Kind::kMatchedCount, match_count); }
void RecordedEvents::ListingCopying() { Add(Kind::kListingCopying); }
void RecordedEvents::ListingChanging() { Add(Kind::kListingChanging); }
void RecordedEvents::BulletinWriting() { Add(Kind::kBulletinWriting); }
void RecordedEvents::RunUndoing() { Add(Kind::kRunUndoing); }
void RecordedEvents::RunTakenBack() { Add(Kind::kRunTakenBack); }
void RecordedEvents::EndScreen() { Add(Kind::kEndScreen); }
void RecordedEvents::ConsoleText(std::string_view text) { Add(Kind::kConsoleText, 0, 0, 0, text); }
// A boundary is an entry among the events and so keeps its place between them. No stop is looked
// for here; that happens when Replay reaches the entry.
void RecordedEvents::BoundaryReached() { Add(Kind::kBoundary); }

// The entries hold offsets into the texts, so both must be emptied together. A failure left in
// place would be thrown by the replay of the next record.
void RecordedEvents::Clear() {
  entries_.clear();
  texts_.clear();
  failure_ = nullptr;
}

// The failure has no place in the list and is thrown after the last entry, so nothing should be
// added after this call. A second call replaces the first failure.
void RecordedEvents::FailedHere(std::exception_ptr failure) { failure_ = std::move(failure); }

// The screen must not be this same record: raising an event on it would add to the list while the
// loop walks through it.
void RecordedEvents::Replay(ScreenEvents& screen) const {
  for (const Entry& entry : entries_) {
    const std::string_view text = TextOf(entry.text);
    // There is no default case, so a kind added without a case here would be written down but
    // dropped from the replay.
    switch (entry.kind) {
      case Kind::kScreenCleared:
        screen.ScreenCleared();
        break;
      case Kind::kBanner:
        screen.Banner();
        break;
      case Kind::kLogScanHeader:
        screen.LogScanHeader(text);
        break;
      case Kind::kUploadSkipped:
        screen.UploadSkipped();
        break;
      case Kind::kNameExcluded:
        screen.NameExcluded(text);
        break;
      case Kind::kDownloadFound:
        screen.DownloadFound();
        break;
      case Kind::kReadingLine:
        screen.ReadingLine(text);
        break;
      case Kind::kDownloadsLine:
        screen.DownloadsLine(entry.first);
        break;
      case Kind::kByteCounters:
        screen.ByteCounters(entry.first, entry.wide);
        break;
      case Kind::kEntryHeader:
        screen.EntryHeader(entry.first, entry.second, text, TextOf(entry.more_text));
        break;
      case Kind::kRecordSkippedForExtension:
        screen.RecordSkippedForExtension(text);
        break;
      case Kind::kRecordCompared:
        screen.RecordCompared(text, entry.first, entry.second);
        break;
      case Kind::kMatchedCount:
        screen.MatchedCount(entry.first);
        break;
      case Kind::kListingCopying:
        screen.ListingCopying();
        break;
      case Kind::kListingChanging:
        screen.ListingChanging();
        break;
      case Kind::kBulletinWriting:
        screen.BulletinWriting();
        break;
      case Kind::kRunUndoing:
        screen.RunUndoing();
        break;
      case Kind::kRunTakenBack:
        screen.RunTakenBack();
        break;
      case Kind::kEndScreen:
        screen.EndScreen();
        break;
      case Kind::kConsoleText:
        screen.ConsoleText(text);
        break;
      case Kind::kBoundary:
        // When this throws a stop, the remaining entries are not raised and the recorded failure
        // is not rethrown.
        StepBoundary();
        break;
    }
  }
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace dlcount
