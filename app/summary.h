// The one line of figures a successful run prints with --summary, for the
// operator's nightly mail.
#ifndef DLCOUNT_APP_SUMMARY_H_
#define DLCOUNT_APP_SUMMARY_H_

#include <cstdint>
#include <string>

#include "app/driver.h"

namespace dlcount {

// "summary: D downloads counted, U uploads and X excluded names skipped,
// R listings replaced, L left alone, E entries changed, N names matched no
// entry, S.S seconds" (E: entries whose count the run raised; N: distinct
// counted names that no entry of any listing holds) from `report` and the
// run's `elapsed_ms`.
std::string SummaryLine(const RunReport& report, int64_t elapsed_ms);

}  // namespace dlcount

#endif  // DLCOUNT_APP_SUMMARY_H_
