// The statistics bulletin: a framed box of 18 lines in the board's colour
// codes with the time of the run, the files analysed and the downloads
// counted. Written anew on every run; nothing is read back.
// The lines, byte for byte: doc/formats.md, "Bulletin".
#ifndef DLCOUNT_BULLETIN_BULLETIN_H_
#define DLCOUNT_BULLETIN_BULLETIN_H_

#include <string>
#include <string_view>

#include "display/screen_events.h"
#include "platform/clock.h"
#include "textio/text_sink.h"

namespace dlcount {

// Lines 1 to 9, each with its line end: the top of the box down to the frame
// line under the divider. `sink` must stand at the start of a line.
void WriteBulletinHead(TextSink& sink);

// Lines 10 to 18, each with its line end: the last-run line with the given
// time text and date text, the two statistic lines and the bottom edge.
void WriteBulletinTail(TextSink& sink, std::string_view time_text, std::string_view date_text,
                       float files_analysed, float downloads_counted);

// The whole bulletin for fixed clock values: head and tail.
void BuildBulletin(TextSink& sink, const ClockTime& time, const ClockDate& date,
                   float files_analysed, float downloads_counted);

// Creates or empties the file at `bulletin_path`, blanks row 16 and shows
// "CREATING BULLETIN" in red, writes the bulletin with the time and then the
// date read at that moment, files analysed being `files_counter` - 1, and
// closes the file. Throws Failure when the file cannot be created (nothing
// shown yet) or a write or the close fails (the file stays partly written).
void WriteBulletin(const std::string& bulletin_path, float files_counter, float downloads_counted,
                   ScreenEvents& screen);

}  // namespace dlcount

#endif  // DLCOUNT_BULLETIN_BULLETIN_H_
