#include "page/page_charts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "calendar/calendar.h"
#include "page/page_blocks.h"

namespace la {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int32_t kDailySpanDays = 400;
constexpr int kWeeklySpanYears = 20;
constexpr int kMonthlySpanYears = 200;
constexpr int kYearlySpanYears = 2000;

// The charts' drawing area in SVG units: the axis name above, the value
// marks left of the bars, which stand on the baseline; labels go below it.
constexpr double kChartWidth = 1000;
constexpr double kPlotLeft = 64;
constexpr double kPlotTop = 26;
constexpr double kBarsHeight = 160;
constexpr double kBaseline = kPlotTop + kBarsHeight;
constexpr double kChartHeight = kBaseline + 56;
// The rows of labels below the baseline: days, months, years.
constexpr double kLabelRow = 16;
// The least room, in SVG units, one month or one year label needs, and a
// day of the month under its bar: on a narrow screen the labels are drawn
// larger (16 units).
constexpr double kLabelRoom = 44;
constexpr double kDayLabelRoom = 20;
// At most this many value marks above zero.
constexpr int64_t kMostMarks = 5;

// Appends a number of SVG units with one decimal.
void AppendUnits(std::string& out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  out += text;
}

// The calendar date of `day` (days since 1970), and back.
year_month_day DateOf(int32_t day) {
  return year_month_day(sys_days(days(day)));
}

int32_t DayOf(year_month_day date) {
  return static_cast<int32_t>(sys_days(date).time_since_epoch().count());
}

// The value axis: its top, a round number at least the highest bar, and
// the step between its marks (1, 2 or 5 times a power of ten).
struct ValueAxis {
  int64_t top = 1;
  int64_t step = 1;
};

// The axis of a chart whose highest bar is `highest`: at most kMostMarks
// marks above zero.
ValueAxis AxisFor(int64_t highest) {
  ValueAxis axis;
  if (highest <= 0) return axis;
  for (int64_t power = 1;; power *= 10) {
    for (const int64_t factor : {1, 2, 5}) {
      const int64_t step = factor * power;
      // The marks are at most kMostMarks: the step times kMostMarks reaches
      // the highest bar.
      if (step >= (highest + kMostMarks - 1) / kMostMarks) {
        axis.step = step;
        axis.top = (highest + step - 1) / step * step;
        return axis;
      }
    }
  }
}

// One bar with its tooltip open: the caller appends its text and closes it.
void AppendBar(std::string& out, double x, double width, int64_t count,
               int64_t top) {
  const double height =
      count > 0 ? std::max(1.0, kBarsHeight * static_cast<double>(count) /
                                    static_cast<double>(top))
                : 2.0;
  out +=
      count > 0 ? "<rect class=\"bar\" x=\"" : "<rect class=\"bar empty\" x=\"";
  AppendUnits(out, x);
  out += "\" y=\"";
  AppendUnits(out, kBaseline - height);
  out += "\" width=\"";
  AppendUnits(out, width);
  out += "\" height=\"";
  AppendUnits(out, height);
  out += "\"><title>";
}

// A text at (x, y), of the CSS class `css_class` when one is given.
void AppendLabel(std::string& out, double x, double y, std::string_view text,
                 std::string_view css_class = "") {
  out += "<text";
  if (!css_class.empty()) {
    out += " class=\"";
    out += css_class;
    out += '"';
  }
  out += " x=\"";
  AppendUnits(out, x);
  out += "\" y=\"";
  AppendUnits(out, y);
  out += "\">";
  out += text;
  out += "</text>";
}

// The chart's frame: its name for a screen reader, the axis name, the
// marks of round values with their lines, and the baseline.
void AppendChartStart(std::string& out, std::string_view label,
                      std::string_view axis_name, ValueAxis axis) {
  out += "<div class=\"chart-box\">\n<svg class=\"chart\" viewBox=\"0 0 ";
  AppendUnits(out, kChartWidth);
  out += ' ';
  AppendUnits(out, kChartHeight);
  out += "\" role=\"img\" aria-label=\"";
  out += label;
  out += "\">\n";
  AppendLabel(out, 0, 12, axis_name, "axis");
  out += '\n';
  for (int64_t value = axis.step; value <= axis.top; value += axis.step) {
    const double y = kBaseline - kBarsHeight * static_cast<double>(value) /
                                     static_cast<double>(axis.top);
    out += "<line class=\"grid\" x1=\"";
    AppendUnits(out, kPlotLeft);
    out += "\" x2=\"";
    AppendUnits(out, kChartWidth);
    out += "\" y1=\"";
    AppendUnits(out, y + 0.5);
    out += "\" y2=\"";
    AppendUnits(out, y + 0.5);
    out += "\"/>";
    std::string mark;
    AppendShortCount(mark, value);
    AppendLabel(out, kPlotLeft - 6, y + 4, mark, "mark");
    out += '\n';
  }
  AppendLabel(out, kPlotLeft - 6, kBaseline + 4, "0", "mark");
  out += "\n<line class=\"base\" x1=\"";
  AppendUnits(out, kPlotLeft);
  out += "\" x2=\"";
  AppendUnits(out, kChartWidth);
  out += "\" y1=\"";
  AppendUnits(out, kBaseline + 0.5);
  out += "\" y2=\"";
  AppendUnits(out, kBaseline + 0.5);
  out += "\"/>\n";
}

// Appends "1 unique visitor" or "3 unique visitors".
void AppendCounted(std::string& out, int64_t count, ChartNoun noun) {
  AppendCount(out, count);
  out += ' ';
  out += count == 1 ? noun.one : noun.many;
}

// One bar of a dated chart: the first day of its unit, its count.
struct Bar {
  int32_t start = 0;
  int64_t count = 0;
};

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

int32_t UnitStart(int32_t day, DateUnit unit) {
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

int32_t NextUnitStart(int32_t start, DateUnit unit) {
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

void AppendUnitDate(std::string& out, int32_t day, DateUnit unit) {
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

void AppendDateChart(std::string& out, std::span<const DateCount> dates,
                     std::string_view label, ChartNoun noun) {
  const DateUnit unit = DateUnitFor(dates.front().day, dates.back().day);
  std::vector<Bar> bars;
  for (int32_t start = UnitStart(dates.front().day, unit);
       start <= dates.back().day; start = NextUnitStart(start, unit)) {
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
  if (unit != DateUnit::kDay) out += ", the sum of its dates";
  out += "; the tallest is ";
  AppendCounted(out, highest, noun);
  out += ".</p>\n";
  const ValueAxis axis = AxisFor(highest);
  AppendChartStart(out, label, noun.many, axis);

  const double slot =
      (kChartWidth - kPlotLeft) / static_cast<double>(bars.size());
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
    const double x = kPlotLeft + slot * static_cast<double>(i);
    AppendBar(out, x, width, bars[i].count, axis.top);
    if (unit == DateUnit::kWeek) out += "Week of ";
    AppendUnitDate(out, bars[i].start, unit);
    out += ": ";
    AppendCounted(out, bars[i].count, noun);
    out += "</title></rect>\n";

    const year_month_day date = DateOf(bars[i].start);
    const int year = static_cast<int>(date.year());
    const unsigned month = static_cast<unsigned>(date.month());
    // Days of the month under the bars where each has room for two digits,
    // then the months, then the years.
    double row = kBaseline + kLabelRow;
    if (day_labels) {
      AppendLabel(out, x, row,
                  std::to_string(static_cast<unsigned>(date.day())));
      row += kLabelRow;
    }
    if (month_labels && (i == 0 || month != previous_month)) {
      AppendLabel(out, x, row, calendar::kMonthNames[(month + 11) % 12]);
    }
    if ((i == 0 || year != previous_year) &&
        (year % year_step == 0 || i == 0)) {
      AppendLabel(out, x, row + (month_labels ? kLabelRow : 0),
                  std::to_string(year));
    }
    previous_year = year;
    previous_month = month;
  }
  out += "</svg>\n</div>\n";
}

void AppendHourChart(std::string& out, const std::array<int64_t, 24>& counts,
                     std::string_view label, ChartNoun noun) {
  const ValueAxis axis =
      AxisFor(*std::max_element(counts.begin(), counts.end()));
  AppendChartStart(out, label, noun.many, axis);
  const double slot = (kChartWidth - kPlotLeft) / 24;
  for (int hour = 0; hour < 24; ++hour) {
    const double x = kPlotLeft + slot * hour;
    const int64_t count = counts[static_cast<size_t>(hour)];
    AppendBar(out, x + slot * 0.1, slot * 0.8, count, axis.top);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:00\u2013%02d:59: ", hour, hour);
    out += text;
    AppendCounted(out, count, noun);
    out += "</title></rect>\n";
    AppendLabel(out, x + slot * 0.5, kBaseline + kLabelRow,
                std::to_string(hour), "hour");
  }
  out += "</svg>\n</div>\n";
}

}  // namespace la
