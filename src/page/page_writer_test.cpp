#include "page/page_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace la {
namespace {

int32_t Day(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      std::chrono::sys_days(std::chrono::year(y) / m / d)
          .time_since_epoch()
          .count());
}

// A summary whose every text from the log is `text`, with `rows` rows in
// each list and visitors on the first and the last of `dates`.
PageSummary SummaryWith(const std::string& text, size_t rows,
                        std::vector<DateCount> dates) {
  PageSummary summary;
  summary.log_name = text;
  summary.logs.assign(rows, text);
  summary.log_count = static_cast<int64_t>(rows) + 7;
  summary.earliest_time = text;
  summary.latest_time = text;
  summary.made_at = "2026-12-14 12:00 UTC";
  summary.program = "log-analyser 3.2";
  summary.records = 12345;
  summary.visitors = 3;
  summary.visitors_by_date = std::move(dates);
  summary.views_by_hour[13] = 4;
  for (RankedList* list :
       {&summary.top_visitors, &summary.top_pages, &summary.top_robots}) {
    list->rows.assign(rows, RankedRow{text, text, 2});
    list->total = static_cast<int64_t>(rows) + 3;
  }
  return summary;
}

// The names of the page's elements, in order: its markup without the text.
std::vector<std::string> Elements(const std::string& page) {
  static const std::regex tag("<(/?[a-zA-Z!][a-zA-Z0-9-]*)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// The bars of the chart of visitors per date.
size_t DateBars(const std::string& page) {
  const size_t start = page.find("<svg");
  const size_t end = page.find("</svg>", start);
  size_t bars = 0;
  for (size_t at = page.find("<rect class=\"bar", start); at < end;
       at = page.find("<rect class=\"bar", at + 1)) {
    ++bars;
  }
  return bars;
}

TEST(WritePage, LogTextAddsNoMarkup) {
  const std::vector<DateCount> dates = {{Day(2015, 5, 17), 2},
                                        {Day(2015, 5, 20), 1}};
  const std::string benign = WritePage(SummaryWith("plain", 3, dates));
  const std::vector<std::string> hostile_texts = {
      "<script>alert(1)</script>",
      "\"><img src=x onerror=alert(1)>",
      "'><svg onload=alert(1)>",
      "</svg></title></td></table><b>",
      "&#x3C;script&#x3E;",
      "<!-- --><![CDATA[",
      std::string("\0\x1b[31m\r\n\x7f", 9),
      "\xff\xfe<\xc3",
  };
  for (const std::string& text : hostile_texts) {
    SCOPED_TRACE(text);
    const std::string page = WritePage(SummaryWith(text, 3, dates));
    EXPECT_EQ(Elements(page), Elements(benign));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find('\0'), std::string::npos);
    EXPECT_EQ(page.find('\x1b'), std::string::npos);
  }
}

TEST(WritePage, NamesTheLogAsTheConsoleDoesAndASetsFilesInOrder) {
  PageSummary summary = SummaryWith("x", 1, {});
  summary.log_name = "access.log (+2 older)";
  summary.logs = {"access.log.2", "access.log.1", "access.log"};
  summary.log_count = 3;
  std::string page = WritePage(summary);
  EXPECT_NE(page.find("<title>Visitors of access.log (+2 older)</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<h1>Visitors of access.log (+2 older)</h1>"),
            std::string::npos);
  EXPECT_NE(page.find("Files, oldest first: <q>access.log.2</q>, "
                      "<q>access.log.1</q>, <q>access.log</q>.</p>"),
            std::string::npos);
  // One log is its name alone.
  summary.log_name = "access.log";
  summary.logs = {"access.log"};
  summary.log_count = 1;
  page = WritePage(summary);
  EXPECT_NE(page.find("<h1>Visitors of access.log</h1>"), std::string::npos);
  EXPECT_EQ(page.find("Files, oldest first"), std::string::npos);
}

TEST(WritePage, ForbidsScriptsAndOutsideResources) {
  const std::string page = WritePage(SummaryWith("a", 1, {}));
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" "
                      "content=\"default-src 'none'; style-src "
                      "'unsafe-inline';"),
            std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(page.find("@media print"), std::string::npos);
}

TEST(WritePage, StaysUnderOneMegabyteWhateverTheLog) {
  // The longest texts in every list and every name, each all of one
  // character that escapes long: quotes, the longest reference per
  // character; direction overrides and byte order marks, shown as their
  // code; bytes that are no UTF-8. And dates over the whole range a log can
  // write.
  std::string overrides, marks;
  for (int i = 0; i < 30000; ++i) {
    overrides += "\u202e";
    marks += "\ufeff";
  }
  for (const std::string& text : {std::string(100000, '"'), overrides, marks,
                                  std::string(100000, '\xff')}) {
    const std::string page = WritePage(SummaryWith(
        text, kPageListRows, {{Day(1, 1, 1), 1}, {Day(9999, 12, 31), 1}}));
    EXPECT_LE(page.size(), size_t{1} << 20);
  }
}

TEST(WritePage, DrawsOneBarPerDateOrPerWeekMonthOrYear) {
  struct Case {
    int32_t first;
    int32_t last;
    size_t bars;
  };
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
    if (c.last != c.first) dates.push_back({c.last, 5});
    EXPECT_EQ(DateBars(WritePage(SummaryWith("x", 1, dates))), c.bars);
  }
}

TEST(DateUnitFor, ChangesPastFourHundredDaysAndTwentyTwoHundredOr2000Years) {
  const int32_t first = Day(2000, 1, 1);
  EXPECT_EQ(DateUnitFor(first, first + 399), DateUnit::kDay);
  EXPECT_EQ(DateUnitFor(first, first + 400), DateUnit::kWeek);
  EXPECT_EQ(DateUnitFor(first, Day(2019, 12, 31)), DateUnit::kWeek);
  EXPECT_EQ(DateUnitFor(first, Day(2020, 1, 1)), DateUnit::kMonth);
  EXPECT_EQ(DateUnitFor(first, Day(2199, 12, 31)), DateUnit::kMonth);
  EXPECT_EQ(DateUnitFor(first, Day(2200, 1, 1)), DateUnit::kYear);
  EXPECT_EQ(DateUnitFor(first, Day(3999, 12, 31)), DateUnit::kYear);
  EXPECT_EQ(DateUnitFor(first, Day(4000, 1, 1)), DateUnit::kDecade);
}

}  // namespace
}  // namespace la
