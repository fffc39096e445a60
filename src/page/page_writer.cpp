#include "page/page_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "calendar/calendar.h"
#include "page/html_text.h"

namespace la {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int32_t kDailySpanDays = 400;
constexpr int kWeeklySpanYears = 20;
constexpr int kMonthlySpanYears = 200;
constexpr int kYearlySpanYears = 2000;

// The charts' drawing area in SVG units: bars stand on the baseline at
// kBarsHeight, labels go below it.
constexpr double kChartWidth = 1000;
constexpr double kBarsHeight = 160;
constexpr double kChartHeight = 208;
// The least room, in SVG units, one month or one year label needs.
constexpr double kLabelRoom = 36;
// The least room a day of the month needs under its bar.
constexpr double kDayLabelRoom = 16;

// Scripts, outside resources, forms and frames are all refused; only the
// page's own style sheet applies.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
    "'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action "
    "'none'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1\">\n"
    "<meta name=\"color-scheme\" content=\"light dark\">\n";

constexpr std::string_view kStyle = R"(<style>
:root { --fg: #1d2430; --bg: #ffffff; --muted: #5c6778; --bar: #2f6fb3;
  --empty: #c9d3df; --rule: #dfe5ec; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e3e8ef; --bg: #161b22; --muted: #9aa6b6; --bar: #5ea4ec;
    --empty: #3a4452; --rule: #2d3642; }
}
body { font: 15px/1.45 system-ui, sans-serif; color: var(--fg);
  background: var(--bg); margin: 0 auto; padding: 1em 1.5em; max-width: 72em; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.15em; margin: 1.6em 0 .4em; }
.about, .note, .more { color: var(--muted); }
.about { margin: 0 0 1em; }
.totals { display: flex; flex-wrap: wrap; gap: .6em 2.5em; margin: 1em 0;
  padding: 0; list-style: none; }
.totals li span { display: block; font-size: 1.6em; font-weight: 600; }
svg.chart { width: 100%; height: auto; display: block; }
.chart .bar { fill: var(--bar); }
.chart .bar.empty { fill: var(--empty); }
.chart text { fill: var(--muted); font-size: 11px; }
.chart .base { stroke: var(--rule); }
.lists { display: grid; grid-template-columns: repeat(auto-fit, minmax(22em, 1fr));
  gap: 0 2em; }
table { border-collapse: collapse; width: 100%; }
td, th { text-align: left; padding: .15em .5em .15em 0;
  border-bottom: 1px solid var(--rule); vertical-align: top; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
td.t { overflow-wrap: anywhere; }
@media print {
  :root { --fg: #000; --bg: #fff; --muted: #444; --bar: #444; --empty: #ccc;
    --rule: #bbb; }
  body { max-width: none; padding: 0; }
  svg.chart { max-width: 100%; break-inside: avoid; }
}
</style>
)";

// Appends `n` with a thin grouping of thousands (12 345).
void AppendCount(std::string& out, int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (n < 0) out += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u2009";
    out += digits[i];
  }
}

// Appends a number of SVG units with one decimal.
void AppendUnits(std::string& out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  out += text;
}

year_month_day DateOf(int32_t day) {
  return year_month_day(sys_days(days(day)));
}

int32_t DayOf(year_month_day date) {
  return static_cast<int32_t>(sys_days(date).time_since_epoch().count());
}

// Appends "2015-05-17" (or "2015-05", "2015" for coarser units).
void AppendDate(std::string& out, int32_t day, DateUnit unit) {
  const year_month_day date = DateOf(day);
  char text[32];
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned mday = static_cast<unsigned>(date.day());
  switch (unit) {
    case DateUnit::kDecade:
      std::snprintf(text, sizeof text, "%04ds", year);
      break;
    case DateUnit::kYear:
      std::snprintf(text, sizeof text, "%04d", year);
      break;
    case DateUnit::kMonth:
      std::snprintf(text, sizeof text, "%04d-%02u", year, month);
      break;
    default:
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month, mday);
  }
  out += text;
}

// The first day of the bar that holds `day`.
int32_t BarStart(int32_t day, DateUnit unit) {
  const year_month_day date = DateOf(day);
  switch (unit) {
    case DateUnit::kDay:
      return day;
    case DateUnit::kWeek: {
      // 1 January 1970 was a Thursday; weeks begin on Mondays.
      const int32_t weekday = ((day + 3) % 7 + 7) % 7;
      return day - weekday;
    }
    case DateUnit::kMonth:
      return DayOf(date.year() / date.month() / 1);
    case DateUnit::kYear:
      return DayOf(date.year() / 1 / 1);
    case DateUnit::kDecade:
      return DayOf(std::chrono::year(static_cast<int>(date.year()) / 10 * 10) /
                   1 / 1);
  }
  return day;
}

// The first day of the bar after the one that starts on `start`.
int32_t NextBarStart(int32_t start, DateUnit unit) {
  const year_month_day date = DateOf(start);
  switch (unit) {
    case DateUnit::kDay:
      return start + 1;
    case DateUnit::kWeek:
      return start + 7;
    case DateUnit::kMonth:
      return DayOf(year_month_day(date.year() / date.month() / 1) +
                   std::chrono::months(1));
    case DateUnit::kYear:
      return DayOf((date.year() + std::chrono::years(1)) / 1 / 1);
    case DateUnit::kDecade:
      return DayOf((date.year() + std::chrono::years(10)) / 1 / 1);
  }
  return start + 1;
}

struct Bar {
  int32_t start = 0;
  int64_t count = 0;
};

// One bar with its tooltip.
void AppendBar(std::string& out, double x, double width, int64_t count,
               int64_t highest) {
  const double height =
      count > 0 ? std::max(1.0, kBarsHeight * static_cast<double>(count) /
                                    static_cast<double>(highest))
                : 2.0;
  out +=
      count > 0 ? "<rect class=\"bar\" x=\"" : "<rect class=\"bar empty\" x=\"";
  AppendUnits(out, x);
  out += "\" y=\"";
  AppendUnits(out, kBarsHeight - height);
  out += "\" width=\"";
  AppendUnits(out, width);
  out += "\" height=\"";
  AppendUnits(out, height);
  out += "\"><title>";
}

void AppendLabel(std::string& out, double x, double y, std::string_view text) {
  out += "<text x=\"";
  AppendUnits(out, x);
  out += "\" y=\"";
  AppendUnits(out, y);
  out += "\">";
  out += text;
  out += "</text>";
}

void AppendChartStart(std::string& out, std::string_view label) {
  out += "<svg class=\"chart\" viewBox=\"0 0 ";
  AppendUnits(out, kChartWidth);
  out += ' ';
  AppendUnits(out, kChartHeight);
  out += "\" role=\"img\" aria-label=\"";
  out += label;
  out += "\">\n<line class=\"base\" x1=\"0\" x2=\"";
  AppendUnits(out, kChartWidth);
  out += "\" y1=\"";
  AppendUnits(out, kBarsHeight + 0.5);
  out += "\" y2=\"";
  AppendUnits(out, kBarsHeight + 0.5);
  out += "\"/>\n";
}

// The chart of visitors per date, one bar per unit from the first date to
// the last, with month and year labels where there is room for them.
void AppendDateChart(std::string& out, const PageSummary& summary) {
  const std::vector<DateCount>& dates = summary.visitors_by_date;
  if (dates.empty()) {
    out += "<p class=\"note\">No visitor has a dated first page.</p>\n";
    return;
  }
  const DateUnit unit = DateUnitFor(dates.front().day, dates.back().day);
  std::vector<Bar> bars;
  for (int32_t start = BarStart(dates.front().day, unit);
       start <= dates.back().day; start = NextBarStart(start, unit)) {
    bars.push_back({start, 0});
  }
  size_t bar = 0;
  int64_t highest = 0;
  for (const DateCount& date : dates) {
    while (bar + 1 < bars.size() && bars[bar + 1].start <= date.day) ++bar;
    bars[bar].count += date.count;
    highest = std::max(highest, bars[bar].count);
  }

  static constexpr const char* kUnitWords[] = {"day", "week", "month", "year",
                                               "decade"};
  out += "<p class=\"note\">One bar per ";
  out += kUnitWords[static_cast<int>(unit)];
  out += "; the tallest is ";
  AppendCount(out, highest);
  out += " visitors.</p>\n";
  AppendChartStart(out, "Visitors per date");

  const double slot = kChartWidth / static_cast<double>(bars.size());
  const double width = slot >= 3 ? slot * 0.8 : slot;
  // Room for a label every month or year, or only every k-th year.
  const double bars_per_month = unit == DateUnit::kDay    ? 30.4
                                : unit == DateUnit::kWeek ? 4.35
                                                          : 0;
  const bool month_labels = bars_per_month * slot >= kLabelRoom;
  const bool day_labels = unit == DateUnit::kDay && slot >= kDayLabelRoom;
  const double bars_per_year = unit == DateUnit::kDecade  ? 0.1
                               : unit == DateUnit::kYear  ? 1
                               : unit == DateUnit::kMonth ? 12
                               : unit == DateUnit::kWeek  ? 52.2
                                                          : 365.2;
  // Label every year where there is room, else every 2nd, 5th, 10th, ...
  const double years_per_label = kLabelRoom / (bars_per_year * slot);
  int year_step = 1;
  for (int step : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000}) {
    year_step = step;
    if (step >= years_per_label) break;
  }
  int previous_year = 0;
  unsigned previous_month = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    const double x = slot * static_cast<double>(i);
    AppendBar(out, x, width, bars[i].count, highest);
    if (unit == DateUnit::kWeek) out += "Week of ";
    AppendDate(out, bars[i].start, unit);
    out += ": ";
    AppendCount(out, bars[i].count);
    out += bars[i].count == 1 ? " visitor" : " visitors";
    out += "</title></rect>\n";

    const year_month_day date = DateOf(bars[i].start);
    const int year = static_cast<int>(date.year());
    const unsigned month = static_cast<unsigned>(date.month());
    // Days of the month under the bars where each has room for two digits,
    // then the months, then the years.
    double row = kBarsHeight + 16;
    if (day_labels) {
      AppendLabel(out, x, row,
                  std::to_string(static_cast<unsigned>(date.day())));
      row += 14;
    }
    if (month_labels && (i == 0 || month != previous_month)) {
      AppendLabel(out, x, row, calendar::kMonthNames[(month + 11) % 12]);
    }
    if ((i == 0 || year != previous_year) &&
        (year % year_step == 0 || i == 0)) {
      AppendLabel(out, x, row + (month_labels ? 14 : 0), std::to_string(year));
    }
    previous_year = year;
    previous_month = month;
  }
  out += "</svg>\n";
}

// The chart of page views per hour of the day.
void AppendHourChart(std::string& out, const PageSummary& summary) {
  const int64_t highest = *std::max_element(summary.views_by_hour.begin(),
                                            summary.views_by_hour.end());
  AppendChartStart(out, "Page views per hour of the day");
  const double slot = kChartWidth / 24;
  for (int hour = 0; hour < 24; ++hour) {
    const double x = slot * hour;
    const int64_t count = summary.views_by_hour[static_cast<size_t>(hour)];
    AppendBar(out, x + slot * 0.1, slot * 0.8, count,
              std::max<int64_t>(highest, 1));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:00", hour);
    out += text;
    out += "\u2013";
    std::snprintf(text, sizeof text, "%02d:59", hour);
    out += text;
    out += ": ";
    AppendCount(out, count);
    out += count == 1 ? " page view" : " page views";
    out += "</title></rect>\n";
    AppendLabel(out, x + slot * 0.35, kBarsHeight + 16, std::to_string(hour));
  }
  out += "</svg>\n";
}

// One ranked list as a table, and how many rows it leaves out.
void AppendList(std::string& out, std::string_view title,
                std::string_view count_heading, std::string_view text_heading,
                std::string_view second_heading, const RankedList& list) {
  out += "<section>\n<h2>";
  out += title;
  out += "</h2>\n";
  if (list.rows.empty()) {
    out += "<p class=\"note\">None.</p>\n</section>\n";
    return;
  }
  out += "<table>\n<tr><th class=\"n\">#</th><th class=\"n\">";
  out += count_heading;
  out += "</th><th>";
  out += text_heading;
  out += "</th>";
  if (!second_heading.empty()) {
    out += "<th>";
    out += second_heading;
    out += "</th>";
  }
  out += "</tr>\n";
  int64_t rank = 0;
  for (const RankedRow& row : list.rows) {
    out += "<tr><td class=\"n\">";
    AppendCount(out, ++rank);
    out += "</td><td class=\"n\">";
    AppendCount(out, row.count);
    out += "</td><td class=\"t\">";
    AppendLogText(out, row.text);
    out += "</td>";
    if (!second_heading.empty()) {
      out += "<td class=\"t\">";
      AppendLogText(out, row.second_text);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
  const int64_t more = list.total - static_cast<int64_t>(list.rows.size());
  out += "<p class=\"more\">";
  if (more > 0) {
    out += "and ";
    AppendCount(out, more);
    out += " more";
  } else {
    out += "no more";
  }
  out += "</p>\n</section>\n";
}

// One total: its figure over its name.
void AppendTotal(std::string& out, std::string_view name, int64_t count) {
  out += "<li><span>";
  AppendCount(out, count);
  out += "</span>";
  out += name;
  out += "</li>\n";
}

}  // namespace

DateUnit DateUnitFor(int32_t first, int32_t last) {
  if (last - first + 1 <= kDailySpanDays) return DateUnit::kDay;
  // Whether the span, first and last included, is at most `years` years.
  const auto within = [&](int years) {
    return last < DayOf(DateOf(first) + std::chrono::years(years));
  };
  if (within(kWeeklySpanYears)) return DateUnit::kWeek;
  if (within(kMonthlySpanYears)) return DateUnit::kMonth;
  if (within(kYearlySpanYears)) return DateUnit::kYear;
  return DateUnit::kDecade;
}

std::string WritePage(const PageSummary& summary) {
  std::string out;
  out.reserve(64 * 1024);
  out += kHead;
  out += "<title>Visitors of ";
  AppendLogText(out, summary.log_name);
  out += "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n<header>\n<h1>Visitors of ";
  AppendLogText(out, summary.log_name);
  out += "</h1>\n";
  if (summary.log_count > 1) {
    // A set's files, in the order they were read.
    out += "<p class=\"about\">Files, oldest first: ";
    for (size_t i = 0; i < summary.logs.size(); ++i) {
      if (i > 0) out += ", ";
      out += "<q>";
      AppendLogText(out, summary.logs[i]);
      out += "</q>";
    }
    const int64_t unnamed =
        summary.log_count - static_cast<int64_t>(summary.logs.size());
    if (unnamed > 0) {
      out += " and ";
      AppendCount(out, unnamed);
      out += " more";
    }
    out += ".</p>\n";
  }
  out += "<p class=\"about\">";
  if (summary.earliest_time.empty()) {
    out += "No record has a readable time.";
  } else {
    out += "Records from <time>";
    AppendLogText(out, summary.earliest_time);
    out += "</time> to <time>";
    AppendLogText(out, summary.latest_time);
    out += "</time>.";
  }
  out += " Made ";
  out += summary.made_at;
  out += " by ";
  AppendLogText(out, summary.program);
  out += ".</p>\n</header>\n<ul class=\"totals\">\n";
  AppendTotal(out, "records", summary.records);
  AppendTotal(out, "page views", summary.page_views);
  AppendTotal(out, "visitors", summary.visitors);
  AppendTotal(out, "distinct first tokens", summary.first_tokens);
  AppendTotal(out, "robots requesters", summary.robots_requesters);
  out += "</ul>\n";

  out += "<h2>Visitors per date</h2>\n";
  out +=
      "<p class=\"note\">Each visitor on the date of its first page, as "
      "written in the log.";
  if (summary.undated_visitors > 0 || summary.undated_records > 0) {
    out += " Not dated: ";
    AppendCount(out, summary.undated_visitors);
    out += summary.undated_visitors == 1 ? " visitor" : " visitors";
    out += " (";
    AppendCount(out, summary.undated_records);
    out += summary.undated_records == 1 ? " record" : " records";
    out += " with a time that is no date).";
  }
  out += "</p>\n";
  AppendDateChart(out, summary);
  out += "<h2>Page views per hour of the day</h2>\n";
  AppendHourChart(out, summary);

  out += "<div class=\"lists\">\n";
  AppendList(out, "Visitors by pages viewed", "Pages", "Host", "Address",
             summary.top_visitors);
  AppendList(out, "Pages by views", "Views", "Page", "", summary.top_pages);
  AppendList(out, "Robots requesters by robots requests", "Requests",
             "Requester", "", summary.top_robots);
  out += "</div>\n</body>\n</html>\n";
  return out;
}

}  // namespace la
