/*
 * Draws charts and reads the SVG text back with regular expressions to check bars, tooltips and
 * axis marks; the choice of date unit is tested directly. The patterns rely on the class names and
 * the attribute order that the chart code writes, so a change to that markup needs a matching
 * change here.
 */
#include "page/page_charts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "page/page_blocks.h"

namespace la {
namespace {

// Converts a calendar date to the day number the charts take: 2 January 1970 is 1, and earlier
// years give negative numbers.
int32_t Day(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      std::chrono::sys_days(std::chrono::year(y) / m / d)
          .time_since_epoch()
          .count());
}

// The chart of `dates` as the page draws it.
std::string DateChart(const std::vector<DateCount>& dates) {
  std::string out;
  AppendDateChart(out, dates, "Visitors per date", {"visitor", "visitors"});
  return out;
}

// The tooltips of the bars of `chart`.
std::vector<std::string> Bars(const std::string& chart) {
  // The class is matched only by its beginning, so that bars of count zero, whose class is "bar
  // empty", are found too.
  static const std::regex bar(
      R"(<rect class="bar[^>]*><title>([^<]*)</title>)");
  std::vector<std::string> titles;
  for (auto it = std::sregex_iterator(chart.begin(), chart.end(), bar);
       it != std::sregex_iterator(); ++it) {
    titles.push_back((*it)[1]);
  }
  return titles;
}

// The value axis's marks of `chart`, bottom to top.
std::vector<std::string> Marks(const std::string& chart) {
  static const std::regex mark(R"(<text class="mark"[^>]*>([^<]*)</text>)");
  std::vector<std::string> marks;
  for (auto it = std::sregex_iterator(chart.begin(), chart.end(), mark);
       it != std::sregex_iterator(); ++it) {
    marks.push_back((*it)[1]);
  }
  // The zero mark is drawn last.
  if (!marks.empty()) {
    // The last mark is copied to the front and then dropped from the end: "1", "2", "0" becomes
    // "0", "1", "2".
    marks.insert(marks.begin(), marks.back());
    marks.pop_back();
  }
  return marks;
}

TEST(DateChart, DrawsOneBarPerDateOrPerWeekMonthOrYear) {
  struct Case {
    int32_t first;
    int32_t last;
    size_t bars;
  };
  // The fourth row spans 366 + 34 = 400 days, the longest chart of days. The later rows give 30
  // years of 12 months, the 326 years from 1700 to 2025, and the decades from year 0 to 9990.
  const Case cases[] = {
      {Day(2015, 5, 17), Day(2015, 5, 17), 1},
      {Day(2015, 5, 17), Day(2015, 5, 20), 4},
      {Day(2024, 1, 1), Day(2024, 3, 31), 91},
      {Day(2024, 1, 1), Day(2025, 2, 3), 400},
      // 2024-01-01 is a Monday: 401 days are 57 weeks and 2 days.
      {Day(2024, 1, 1), Day(2025, 2, 4), 58},
      {Day(2000, 1, 15), Day(2029, 12, 31), 360},
      {Day(1700, 3, 1), Day(2025, 6, 30), 326},
      {Day(1, 1, 1), Day(9999, 12, 31), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
    std::vector<DateCount> dates = {{c.first, 1}};
    // A span of one day gets a single entry, because the dates must not repeat. Otherwise only the
    // two ends have counts, and the bars between them are drawn empty but still counted.
    if (c.last != c.first) dates.push_back({c.last, 5});
    EXPECT_EQ(Bars(DateChart(dates)).size(), c.bars);
  }
}

TEST(DateChart, SaysEachBarsDateAndCountAndSumsAUnitsDates) {
  // Four days a week apart, 410 days after the first: a chart of weeks.
  const std::vector<DateCount> dates = {{Day(2024, 1, 1), 1},
                                        {Day(2024, 1, 3), 2},
                                        {Day(2024, 1, 8), 1},
                                        {Day(2025, 2, 14), 7}};
  const std::string chart = DateChart(dates);
  const std::vector<std::string> bars = Bars(chart);
  // The last date is 410 days after the first, a Monday; 410 / 7 is 58 whole weeks, so it falls in
  // the bar with index 58, the 59th.
  ASSERT_EQ(bars.size(), 59u);
  // The counts of 1 and 3 January, 1 and 2, are summed in one bar.
  EXPECT_EQ(bars[0], "Week of 2024-01-01: 3 visitors");
  EXPECT_EQ(bars[1], "Week of 2024-01-08: 1 visitor");
  EXPECT_EQ(bars[2], "Week of 2024-01-15: 0 visitors");
  EXPECT_EQ(bars.back(), "Week of 2025-02-10: 7 visitors");
  EXPECT_NE(chart.find("One bar per week, the sum of its dates; the tallest "
                       "is 7 visitors."),
            std::string::npos);
}

TEST(Charts, HaveANamedValueAxisOfRoundMarksUpToTheTallestBar) {
  struct Case {
    int64_t highest;
    std::vector<std::string> marks;
  };
  // The step is the first of 1, 2, 5, 10, 20, 50 and so on that reaches a fifth of the highest
  // bar, rounded up. For 501 that fifth is 101, so the step is 200 and the top 600; for 497 it is
  // 100, so the step is 100 and the top 500. A highest bar of 0 keeps the default axis from 0 to
  // 1.
  const Case cases[] = {
      {0, {"0", "1"}},
      {1, {"0", "1"}},
      {3, {"0", "1", "2", "3"}},
      {7, {"0", "2", "4", "6", "8"}},
      {497, {"0", "100", "200", "300", "400", "500"}},
      {501, {"0", "200", "400", "600"}},
      {12000, {"0", "5\u2009000", "10k", "15k"}},
      {2400000, {"0", "500k", "1M", "1.5M", "2M", "2.5M"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highest);
    // The other hours stay zero, so the count at 5 o'clock alone sets the axis.
    std::array<int64_t, 24> hours{};
    hours[5] = c.highest;
    std::string chart;
    AppendHourChart(chart, hours, "Views per hour", {"view", "views"});
    EXPECT_EQ(Marks(chart), c.marks);
    EXPECT_NE(chart.find("<text class=\"axis\" x=\"0.0\" y=\"12.0\">views"
                         "</text>"),
              std::string::npos);
    const std::vector<std::string> bars = Bars(chart);
    // Hours without views still have a bar and a tooltip.
    ASSERT_EQ(bars.size(), 24u);
    std::string count;
    AppendCount(count, c.highest);
    EXPECT_EQ(bars[5], "05:00\u201305:59: " + count +
                           (c.highest == 1 ? " view" : " views"));
    // A chart of one date with the same highest count must have the same marks, as both charts
    // take their axis from it alone.
    EXPECT_EQ(Marks(DateChart({{Day(2015, 5, 17), c.highest}})), c.marks);
  }
}

TEST(DateUnitFor, ChangesPastFourHundredDaysAndTwentyTwoHundredOr2000Years) {
  const int32_t first = Day(2000, 1, 1);
  // Both ends count, so an offset of 399 is a span of 400 days.
  EXPECT_EQ(DateUnitFor(first, first + 399), DateUnit::kDay);
  EXPECT_EQ(DateUnitFor(first, first + 400), DateUnit::kWeek);
  // The span in years ends on the day before the anniversary of the first date: 31 December 2019
  // still completes 20 years, and 1 January 2020 begins the next unit. The 200 and 2000 year
  // limits below are tried the same way.
  EXPECT_EQ(DateUnitFor(first, Day(2019, 12, 31)), DateUnit::kWeek);
  EXPECT_EQ(DateUnitFor(first, Day(2020, 1, 1)), DateUnit::kMonth);
  EXPECT_EQ(DateUnitFor(first, Day(2199, 12, 31)), DateUnit::kMonth);
  EXPECT_EQ(DateUnitFor(first, Day(2200, 1, 1)), DateUnit::kYear);
  EXPECT_EQ(DateUnitFor(first, Day(3999, 12, 31)), DateUnit::kYear);
  EXPECT_EQ(DateUnitFor(first, Day(4000, 1, 1)), DateUnit::kDecade);
}

}  // namespace
}  // namespace la
