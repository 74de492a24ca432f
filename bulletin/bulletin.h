// The statistics bulletin: a framed box of 18 lines in the board's colour
// codes with the time of the run, the files analysed and the downloads
// counted. Written anew on every run; nothing is read back.
// The lines, byte for byte: doc/formats.md, "Bulletin".
#ifndef DLCOUNT_BULLETIN_BULLETIN_H_
#define DLCOUNT_BULLETIN_BULLETIN_H_

#include <string>
#include <string_view>

#include "display/screen_events.h"
#include "platform/journal/undo_journal.h"
#include "textio/text_sink.h"

namespace dlcount {

// Lines 1 to 9, each with its line end: the top of the box down to the frame
// line under the divider. `sink` must stand at the start of a line.
void WriteBulletinHead(TextSink& sink);

// Lines 10 to 18, each with its line end: the last-run line with the given
// time text and date text, the two statistic lines and the bottom edge.
void WriteBulletinTail(TextSink& sink, std::string_view time_text, std::string_view date_text,
                       float files_analysed, float downloads_counted);

// The new bulletin is written beside the old one under this name (the
// bulletin's own with this extension) and then renamed over it; the journal
// keeps the old one under the second name.
std::string NewBulletinName(std::string_view bulletin_path);
std::string OldBulletinName(std::string_view bulletin_path);

// Writes the bulletin with the time and then the date read at that moment
// into a new file, raising BulletinWriting, and replaces the file at
// `bulletin_path` with it in one step, after `journal` (when given) has
// kept the old one. Throws Failure when the file cannot be created (nothing
// shown yet), a write or the close fails, or the rename fails; the old
// bulletin then stays as it was and the new file is removed.
void WriteBulletin(const std::string& bulletin_path, float files_analysed, float downloads_counted,
                   ScreenEvents& screen, UndoJournal* journal = nullptr);

}  // namespace dlcount

#endif  // DLCOUNT_BULLETIN_BULLETIN_H_
