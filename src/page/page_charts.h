// The page's SVG bar charts: counts per date, one bar per day (or week,
// month, year, decade on a longer span) from the first date to the last,
// and counts per hour of the day. Each has a value axis with its name and
// round marks, and each bar its date or hour and count in its tooltip. The
// charts hold no text from the log.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "page/page_summary.h"

namespace la {

// How a chart or a table groups dates, by the span it shows.
enum class DateUnit { kDay, kWeek, kMonth, kYear, kDecade };

// The unit of a dated chart for the dates from `first` to `last` (days
// since 1970): days up to a span of 400 days, weeks up to 20 years, months
// up to 200 years, years up to 2000 years, decades beyond; so that no chart
// has more than 2400 bars.
DateUnit DateUnitFor(int32_t first, int32_t last);

// The first day of the unit that holds `day`: the day itself, the Monday of
// its week, the first of its month, year or decade.
int32_t UnitStart(int32_t day, DateUnit unit);

// The first day of the unit after the one that starts on `start`.
int32_t NextUnitStart(int32_t start, DateUnit unit);

// Appends the unit that starts on `day`: "2015-05-17" for a day or a week,
// "2015-05", "2015", "2010s".
void AppendUnitDate(std::string& out, int32_t day, DateUnit unit);

// What a chart's bars count, as its tooltips and axis name it.
struct ChartNoun {
  std::string_view one;   // "unique visitor"
  std::string_view many;  // "unique visitors"
};

// Appends a line that says what one bar is and its tallest, then the chart
// of `dates`, one bar per unit from the first date to the last, empty or
// not, with month and year labels where there is room for them; a unit's
// bar is the sum of its dates. `label` names the chart to a screen reader.
// REQUIRES: `dates` ascending without repeats, and not empty.
void AppendDateChart(std::string& out, std::span<const DateCount> dates,
                     std::string_view label, ChartNoun noun);

// Appends the chart of `counts` per hour of the day.
void AppendHourChart(std::string& out, const std::array<int64_t, 24>& counts,
                     std::string_view label, ChartNoun noun);

}  // namespace la
