// The statistics bulletin: a framed box of 18 lines in the board's colour
// codes with the time of the run, the files analysed and the downloads
// counted. Written anew on every run; nothing is read back.
// The lines, byte for byte: doc/formats.md, "Bulletin".
#ifndef DLCOUNT_BULLETIN_BULLETIN_H_
#define DLCOUNT_BULLETIN_BULLETIN_H_

#include <string>
#include <string_view>

#include "display/screen_events.h"
#include "replace/replace_service.h"
#include "textio/text_sink.h"

namespace dlcount {

// Lines 1 to 9, each with its line end: the top of the box down to the frame
// line under the divider. `sink` must stand at the start of a line.
void WriteBulletinHead(TextSink& sink);

// Lines 10 to 18, each with its line end: the last-run line with the given
// time text and date text, the two statistic lines and the bottom edge.
void WriteBulletinTail(TextSink& sink, std::string_view time_text, std::string_view date_text,
                       float files_analysed, float downloads_counted);

// Writes the bulletin with the time and then the date read at that moment
// into a new file beside the bulletin (NewBulletinName), raising
// BulletinWriting, and has `board` put it in the place of the file at
// `bulletin_path`. Throws Failure when the
// file cannot be created (nothing shown yet), a write or the close fails,
// or the replace fails; the old bulletin then stays as it was and the new
// file is removed.
void WriteBulletin(const std::string& bulletin_path, float files_analysed, float downloads_counted,
                   ScreenEvents& screen, ReplaceService& board);

}  // namespace dlcount

#endif  // DLCOUNT_BULLETIN_BULLETIN_H_
