// The HTML page: one self-contained file with its style and SVG charts
// inline, no script, and a content security policy that lets nothing run
// and nothing load from elsewhere. Log text is escaped by AppendLogText, so
// the page is safe whatever the log held.
#pragma once

#include <cstdint>
#include <string>

#include "page/page_summary.h"

namespace la {

// How the dated chart groups dates into bars, by the span it shows.
enum class DateUnit { kDay, kWeek, kMonth, kYear, kDecade };

// The unit of the dated chart for the dates from `first` to `last` (days
// since 1970): days up to a span of 400 days, weeks up to 20 years, months
// up to 200 years, years up to 2000 years, decades beyond; so that no chart
// has more than 2400 bars.
DateUnit DateUnitFor(int32_t first, int32_t last);

// The page for `summary`, at most 1 MB whatever its texts.
std::string WritePage(const PageSummary& summary);

}  // namespace la
