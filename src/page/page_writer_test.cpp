/*
 * Checks the finished page as text, from summaries built by hand, without reading a log.
 * SummaryWith fills the log-text fields with one text, so a single call tries that text in many
 * places of the page at once. Elements and Occurrences reduce a page to its tag names or to a
 * count, for tests about structure. The rest look for exact pieces of markup, so a change of
 * wording, class or spacing in the writer has to be made here too.
 */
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
// each list, and visitors and unique visitors on `dates`.
PageSummary SummaryWith(const std::string& text, size_t rows,
                        std::vector<DateCount> dates) {
  // The counts are set above the number of rows so that the notes on what is left out appear as
  // well: with 3 rows the page counts 10 files, 7 of them unnamed, and each ranked list has 3 rows
  // more. With 0 rows the lists are empty although their totals are 3.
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
  figures::FiguresSummary& figures = summary.figures;
  // Reads the dates back from the summary, since the parameter has been moved from.
  for (const DateCount& date : summary.visitors_by_date) {
    figures.dates.push_back({.day = date.day, .unique_visitors = date.count});
  }
  // The local variable named figures does not hide the namespace here: a name before :: is looked
  // up among namespaces and types only.
  for (figures::FigureList* list :
       {&figures.not_found, &figures.server_errors, &figures.pages,
        &figures.referrers, &figures.browsers, &figures.systems,
        &figures.bots}) {
    list->rows.assign(rows, {text, 2});
    list->more = 3;
  }
  figures.hosts.assign(rows, {text, 2, 1});
  for (size_t i = 0; i < rows; ++i) {
    figures.status.push_back({static_cast<int>(i), 1});
  }
  return summary;
}

// The names of the page's elements, in order: its markup without the text.
std::vector<std::string> Elements(const std::string& page) {
  // An escaped "<" begins with an ampersand and does not match, so what is found is real markup,
  // closing tags and the doctype included. The pattern is static because the iterators point to it
  // and must not outlive it.
  static const std::regex tag("<(/?[a-zA-Z!][a-zA-Z0-9-]*)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// Counts without overlap by going on after each find. The part must not be empty, or the search
// would stay in one place for ever.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

TEST(WritePage, LogTextAddsNoMarkup) {
  const std::vector<DateCount> dates = {{Day(2015, 5, 17), 2},
                                        {Day(2015, 5, 20), 1}};
  const std::string benign = WritePage(SummaryWith("plain", 3, dates));
  // The texts try to close a quoted value, an element or a comment, and some are no valid UTF-8.
  // The last ends in the first byte of a two-byte character, which must not swallow the markup
  // after it. The one with a zero byte gives its length, since it would otherwise end at that
  // byte.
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
    // Both pages have the same rows and dates, so any difference in their elements comes from the
    // text.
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
  // Three names for three files: the full stop straight after the last one shows that no "more" is
  // added.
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
  // This also keeps a namespace attribute off the SVG charts, which inline SVG in HTML does not
  // need. The log text is a single letter, so an address found here would be the page's own.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(page.find("@media print"), std::string::npos);
}

TEST(WritePage, StaysUnderOneMegabyteWhateverTheLog) {
  // The longest texts in every list and every name, each all of one
  // character that escapes long: quotes, the longest reference per
  // character; direction overrides and byte order marks, shown as their
  // code; bytes that are no UTF-8. And dates that make the most bars and
  // rows: one a year over the whole range a log can write (1000 decades),
  // one a month over 200 years (2400 months).
  std::string overrides, marks;
  for (int i = 0; i < 30000; ++i) {
    overrides += "\u202e";
    marks += "\ufeff";
  }
  std::vector<DateCount> every_year, every_month;
  for (int year = 1; year <= 9999; ++year) {
    every_year.push_back({Day(year, 1, 1), year});
  }
  // Runs from January 1800, month 0, to December 1999, month 2399; the remainder is 0 to 11, hence
  // the 1 added.
  for (int month = 0; month < 2400; ++month) {
    every_month.push_back(
        {Day(1800 + month / 12, static_cast<unsigned>(month % 12 + 1), 1), 1});
  }
  for (const std::string& text : {std::string(100000, '"'), overrides, marks,
                                  std::string(100000, '\xff')}) {
    for (const std::vector<DateCount>* dates : {&every_year, &every_month}) {
      const std::string page =
          WritePage(SummaryWith(text, kPageListRows, *dates));
      EXPECT_LE(page.size(), size_t{1000 * 1000});
      // Every section is there, its texts cut shorter.
      EXPECT_NE(page.find("<section id=\"hosts\">"), std::string::npos);
      EXPECT_NE(page.find("<section id=\"robots\">"), std::string::npos);
      EXPECT_TRUE(page.ends_with("</html>\n"));
    }
  }
  // A page that fits shows the texts whole up to their 200 characters.
  const std::string page = WritePage(SummaryWith(
      std::string(300, 'a'), kPageListRows, {{Day(2015, 5, 17), 1}}));
  // The ellipsis follows at least 200 letters, so the page was made with the first cut. Had
  // WritePage gone on to 100, this would not be found.
  EXPECT_NE(page.find(std::string(200, 'a') + "\u2026<"), std::string::npos);
}

TEST(WritePage, NamesTheReportsFiguresForWhatTheyAre) {
  PageSummary summary = SummaryWith("x", 0, {{Day(2015, 5, 17), 2}});
  summary.page_views = 2109;
  summary.visitors = 1549;
  summary.robots_requesters = 121;
  const std::string page = WritePage(summary);
  // Thousands are set apart by a thin space, U+2009, so a search for "2109" in the totals would
  // miss.
  for (const char* text :
       {"<li><span>2\u2009109</span>page requests</li>",
        "<li><span>1\u2009549</span>runs of page requests, as report.txt "
        "counts visitors</li>",
        "<li><span>121</span>robots requesters</li>",
        "A <i>run of page requests</i> is what <code>report.txt</code> counts "
        "as a visitor",
        "<title>2015-05-17: 2 runs</title>"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  // The report's part comes after the people-and-bots figures, and no
  // figure is named by a word the page does not define.
  EXPECT_LT(page.find("<section id=\"totals\">"),
            page.find("<section id=\"report\">"));
  EXPECT_EQ(page.find("first token"), std::string::npos);
}

TEST(WritePage, ShowsAClientInOneColumnAndAnAddressUnbroken) {
  PageSummary summary = SummaryWith("x", 0, {});
  // The rows lie on both sides of the one-line limit: the full IPv6 address is 8 groups of 4 and 7
  // colons, 39 characters, and still unbroken, while 40 letters wrap. The robots row below has its
  // address in the first field, and it must look the same as one in the second.
  summary.top_visitors.rows = {
      {"", "192.0.2.1", 9},
      {"crawl-66-249-66-1.googlebot.com", "", 8},
      {"anon-host", "192.0.2.2", 7},
      {"", "2001:0db8:0000:0000:0000:ff00:0042:8329", 6},
      {std::string(40, 'h'), "", 5}};
  summary.top_visitors.total = 5;
  summary.top_robots.rows = {{"192.0.2.3", "", 4}};
  summary.top_robots.total = 1;
  const std::string page = WritePage(summary);
  for (const std::string& cell : std::vector<std::string>{
           "<td class=\"n\">9</td><td class=\"c\">192.0.2.1</td></tr>",
           "<td class=\"n\">8</td><td "
           "class=\"c\">crawl-66-249-66-1.googlebot.com"
           "</td></tr>",
           "<td class=\"n\">7</td><td class=\"c\">anon-host "
           "(192.0.2.2)</td></tr>",
           "<td class=\"n\">6</td><td "
           "class=\"c\">2001:0db8:0000:0000:0000:ff00:"
           "0042:8329</td></tr>",
           // A client too long for one line wraps where it must.
           "<td class=\"n\">5</td><td class=\"t\">" + std::string(40, 'h') +
               "</td></tr>",
           "<td class=\"n\">4</td><td class=\"c\">192.0.2.3</td></tr>"}) {
    EXPECT_NE(page.find(cell), std::string::npos) << cell;
  }
  // The class alone does nothing; this rule is what keeps such a cell on one line.
  EXPECT_NE(page.find("td.c, td.d { white-space: nowrap; }"),
            std::string::npos);
}

TEST(WritePage, EveryTableHasAHeaderThatRepeatsOnEachPrintedPage) {
  const std::string page =
      WritePage(SummaryWith("x", 3, {{Day(2015, 5, 17), 2}}));
  const size_t tables = Occurrences(page, "<table>");
  // Each list needs rows here, since an empty one says "None." and has no table. The number is
  // fixed, so a table added to the page has to be counted here as well.
  EXPECT_EQ(tables, 14u);
  EXPECT_EQ(Occurrences(page, "<table>\n<thead><tr>"), tables);
  // Cut from the print block onward, so a header rule placed before that block would not satisfy
  // the check.
  const std::string print = page.substr(page.find("@media print"));
  EXPECT_NE(print.find("thead { display: table-header-group; }"),
            std::string::npos);
}

}  // namespace
}  // namespace la
