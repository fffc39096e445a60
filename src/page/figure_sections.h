// The page's sections of the people-and-bots figures: the totals with the
// definitions they are counted by, the unique visitors per date as a chart
// and every figure per date as a table, the views per hour of the day, the
// status codes by class per date, and the lists (commonest status codes,
// paths not found and with server errors, most viewed pages, referring
// sites, browsers, operating systems, bots, virtual hosts). Each section
// says in one line what it counts, and each list how many entries it left
// out. Every text from the log is written by AppendLogText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "figures/figures_summary.h"
#include "page/page_charts.h"

namespace la {

// The unit the tables per date group their dates by, for dates from
// `first` to `last` (days since 1970): days up to a span of 400 days, then
// months up to 400 months, years up to 400 years, decades beyond; so that
// a table has at most 400 rows (1000 over the years 1 to 9999).
DateUnit TableUnitFor(int32_t first, int32_t last);

// Appends the sections of `figures`, each text from the log cut after
// `max_text_chars` characters (AppendLogText).
void AppendFigureSections(std::string& out,
                          const figures::FiguresSummary& figures,
                          size_t max_text_chars);

}  // namespace la
