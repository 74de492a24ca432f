// What a successful run prints for the operator's nightly mail or for
// monitoring: its figures as one line or as one JSON object, and the names
// that matched no entry.
#ifndef DLCOUNT_APP_SUMMARY_H_
#define DLCOUNT_APP_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/driver.h"
#include "listing/entry_match.h"

namespace dlcount {

// "summary: D downloads counted, U uploads and X excluded names skipped,
// R listings replaced, L left alone, E entries changed, N names matched no
// entry, S.S seconds" (E: entries whose count the run raised; N: distinct
// counted names that no entry of any listing holds; each noun singular for
// 1) from `report` and the run's `elapsed_ms`.
std::string SummaryLine(const RunReport& report, int64_t elapsed_ms);

// The same figures as one JSON object on one line: "downloads_counted",
// "uploads_skipped", "excluded_names_skipped", "listings_replaced",
// "listings_left_alone", "entries_changed", "names_matched_no_entry" (whole
// numbers) and "seconds" (one decimal). When the report lists the names
// that matched no entry, "unmatched_names" holds them: objects of "name"
// (code page 437 as Unicode, control bytes escaped) and "downloads".
std::string SummaryJson(const RunReport& report, int64_t elapsed_ms);

// "N names matched no entry:" and then a line "  NAME D downloads" for each
// of `names`, each line ended by a newline; empty for none. An empty name
// shows as "(empty name)", control bytes as \xNN.
std::string UnmatchedNamesText(const std::vector<NameDownloads>& names);

}  // namespace dlcount

#endif  // DLCOUNT_APP_SUMMARY_H_
