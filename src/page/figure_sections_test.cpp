/*
 * Checks the HTML that AppendFigureSections makes from hand-built figures, by searching it for
 * exact fragments, and the unit that TableUnitFor picks for a span of dates. A test takes a
 * FiguresSummary from FiguresWith, changes the fields it is about, renders it with Sections and
 * narrows the page to one part with Section. The last test instead compares whole pages by their
 * sequence of element names. The figures are built anew in each test, so the tests can run in any
 * order.
 */
#include "page/figure_sections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "page/html_text.h"

namespace la {
namespace {

using figures::DateFigures;
using figures::FigureList;
using figures::FigureRow;
using figures::FiguresSummary;

// Gives dates as the day numbers the figures hold: Day(2015, 5, 17) is 16572. Dates before 1970
// come out negative, and as the result is a plain integer a test can add days to it.
int32_t Day(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      std::chrono::sys_days(std::chrono::year(y) / m / d)
          .time_since_epoch()
          .count());
}

// The lists of `figures` that hold texts from the log, by their section's
// id.
std::vector<std::pair<std::string, FigureList*>> Lists(
    FiguresSummary& figures) {
  // The pointers lead into the caller's object, so FiguresWith fills the lists through them, and
  // they hold only while that object lives. The status codes and hosts are absent because their
  // rows have other fields; FiguresWith sets those itself.
  return {{"not-found", &figures.not_found},
          {"server-errors", &figures.server_errors},
          {"pages", &figures.pages},
          {"referrers", &figures.referrers},
          {"browsers", &figures.browsers},
          {"systems", &figures.systems},
          {"bots", &figures.bots}};
}

// Figures whose every text from the log is `text`, with `rows` entries in
// each list and `more` left out of each.
FiguresSummary FiguresWith(const std::string& text, size_t rows, int64_t more) {
  FiguresSummary figures;
  figures.totals = {.records = 10000,
                    .skipped_lines = 3,
                    .unreadable_times = 0,
                    .requests = 7946,
                    .bot_requests = 2054,
                    .views = 2167,
                    .visits = 2163,
                    .unique_visitors = 1698,
                    .clients = 1753,
                    .bytes = 2747282505};
  // 18 May is left out between the two dates, which the chart test needs for its empty bar.
  // status_classes starts with the codes outside 1xx to 5xx and goes on with those five classes:
  // here 1 outside, none in 1xx, 1513 in 2xx.
  figures.dates = {{.day = Day(2015, 5, 17),
                    .requests = 1188,
                    .bot_requests = 444,
                    .views = 339,
                    .visits = 330,
                    .unique_visitors = 264,
                    .bytes = 414259902,
                    .status_classes = {1, 0, 1513, 89, 30, 2}},
                   {.day = Day(2015, 5, 19),
                    .requests = 2489,
                    .bot_requests = 407,
                    .views = 683,
                    .visits = 621,
                    .unique_visitors = 489,
                    .bytes = 999,
                    .status_classes = {0, 5, 2664, 166, 66, 0}}};
  figures.views_by_hour[13] = 119;
  for (size_t i = 0; i < rows; ++i) {
    // Each row gets a code of its own: three rows are 404, 405 and 406.
    figures.status.push_back({404 + static_cast<int>(i), 7});
  }
  figures.status_more = more;
  for (auto& [id, list] : Lists(figures)) {
    list->rows.assign(rows, FigureRow{text, 5});
    list->more = more;
  }
  figures.hosts.assign(rows, {text, 12, 4});
  figures.hosts_more = more;
  return figures;
}

std::string Sections(const FiguresSummary& figures) {
  std::string out;
  AppendFigureSections(out, figures, kMaxLogTextChars);
  return out;
}

// The markup of the section `id` of `page`.
std::string Section(const std::string& page, const std::string& id) {
  // The opening tag is matched up to its end, so an id that merely begins with `id` is not taken.
  // The result stops before the next closing tag. An absent section gives an empty text, in which
  // a search for an expected fragment fails.
  const size_t start = page.find("<section id=\"" + id + "\">");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</section>", start) - start);
}

// The names of the elements of `html`, in order.
std::vector<std::string> Elements(const std::string& html) {
  // A closing tag keeps its slash, so a table cell gives td and then /td, and a comment or
  // declaration gives a name that starts with an exclamation mark. Attributes are not captured.
  static const std::regex tag("<(/?[a-zA-Z!][a-zA-Z0-9-]*)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  // Counts matches that do not overlap, as each search resumes behind the last match. `part` must
  // not be empty, or the search would stay in place.
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

TEST(FigureSections, ShowEveryTotalWithTheDefinitions) {
  const std::string page = Sections(FiguresWith("x", 1, 0));
  const std::string totals = Section(page, "totals");
  const char* const kThin = "\u2009";
  // The loop's list needs one element type, hence the explicit std::string around the entry that
  // has no thin space to join. The bandwidth is rounded in powers of 1000, so 2747282505 bytes
  // reads 2.75 GB, with the exact count in the title.
  for (const std::string& total :
       {"<span>10" + std::string(kThin) + "000</span>records",
        std::string("<span>3</span>lines skipped"),
        "<span>7" + std::string(kThin) + "946</span>people&#39;s requests",
        "<span>2" + std::string(kThin) + "054</span>bot requests",
        "<span>2" + std::string(kThin) + "167</span>views",
        "<span>2" + std::string(kThin) + "163</span>visits",
        "<span>1" + std::string(kThin) + "698</span>unique visitors",
        "<span>1" + std::string(kThin) + "753</span>distinct clients",
        "<span title=\"2" + std::string(kThin) + "747" + kThin + "282" + kThin +
            "505 bytes\">2.75 GB</span>bandwidth"}) {
    EXPECT_NE(totals.find(total), std::string::npos) << total;
  }
  for (const char* term :
       {"<dt>Views</dt>", "<dt>Unique visitors</dt>", "<dt>Visits</dt>",
        "<dt>Distinct clients</dt>", "<dt>Bandwidth</dt>",
        "crawler-user-agents", "1800 s", "304", "before any <code>?</code>"}) {
    EXPECT_NE(totals.find(term), std::string::npos) << term;
  }
  // No record with an unreadable time: nothing said of them.
  EXPECT_EQ(totals.find("cannot be read"), std::string::npos);
  // The same figures with only this count changed do show the sentence, which ties its absence
  // above to the count of zero.
  FiguresSummary figures = FiguresWith("x", 1, 0);
  figures.totals.unreadable_times = 2;
  EXPECT_NE(Section(Sections(figures), "totals")
                .find("2 records have a time that cannot be read"),
            std::string::npos);
}

TEST(FigureSections, EachSectionSaysWhatItCountsAndEachListHowManyMore) {
  const std::string page = Sections(FiguresWith("x", 3, 12));
  const std::vector<std::string> ids = {
      "totals", "unique-visitors", "dates",     "status-dates",  "hours",
      "pages",  "referrers",       "not-found", "server-errors", "status",
      "bots",   "browsers",        "systems",   "hosts"};
  size_t previous = 0;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const size_t at = page.find("<section id=\"" + id + "\">");
    ASSERT_NE(at, std::string::npos);
    // The first section may stand at offset 0, which is not greater than the initial `previous`,
    // so the order is compared from the second section on.
    if (id != ids.front()) {
      EXPECT_GT(at, previous);
    }
    previous = at;
    const std::string section = Section(page, id);
    EXPECT_NE(section.find("</h2>\n<p class=\"note\">"), std::string::npos);
  }
  for (const char* id : {"pages", "referrers", "not-found", "server-errors",
                         "status", "bots", "browsers", "systems", "hosts"}) {
    SCOPED_TRACE(id);
    const std::string section = Section(page, id);
    // The heading row and three entries make 4.
    EXPECT_EQ(Occurrences(section, "<tr>"), 4u);
    EXPECT_NE(section.find("<p class=\"more\">and 12 more</p>"),
              std::string::npos);
  }
  // A list with none left out says so; an empty one says it is empty.
  EXPECT_NE(Section(Sections(FiguresWith("x", 3, 0)), "bots")
                .find("<p class=\"more\">no more</p>"),
            std::string::npos);
  const std::string empty = Sections(FiguresWith("x", 0, 0));
  EXPECT_NE(Section(empty, "bots").find("None."), std::string::npos);
  EXPECT_NE(Section(empty, "status").find("None."), std::string::npos);
  // Without a virtual host in the log, no section of them.
  EXPECT_EQ(empty.find("<section id=\"hosts\">"), std::string::npos);
}

TEST(FigureSections, ListsShowTheirCountsTextsAndStatusMeanings) {
  FiguresSummary figures = FiguresWith("x", 0, 0);
  figures.pages.rows = {{"/a.php", 40}, {"/", 3}};
  // Besides two codes with a known meaning, 0 is worded as missing from the log, and 299 keeps its
  // row and count with an empty meaning cell.
  figures.status = {{200, 9125}, {404, 213}, {0, 2}, {299, 1}};
  figures.hosts = {{"www.example.org", 6000, 1500}};
  // The doubled backslash is a single one in the string, and the page must show it unchanged
  // within a code element.
  figures.bots.rows = {{"Googlebot\\/", 9}};
  const std::string page = Sections(figures);
  // One fragment spans both rows, so it also fixes their order and the numbering from 1.
  EXPECT_NE(Section(page, "pages")
                .find("<tr><td class=\"n\">1</td><td class=\"n\">40</td>"
                      "<td class=\"t\">/a.php</td></tr>\n"
                      "<tr><td class=\"n\">2</td><td class=\"n\">3</td>"
                      "<td class=\"t\">/</td></tr>"),
            std::string::npos);
  const std::string status = Section(page, "status");
  for (const char* row :
       {"<tr><td>200</td><td class=\"n\">9\u2009125</td><td>OK</td></tr>",
        "<tr><td>404</td><td class=\"n\">213</td><td>Not Found</td></tr>",
        "<tr><td>0</td><td class=\"n\">2</td><td>none in the log</td></tr>",
        "<tr><td>299</td><td class=\"n\">1</td><td></td></tr>"}) {
    EXPECT_NE(status.find(row), std::string::npos) << row;
  }
  EXPECT_NE(
      Section(page, "hosts")
          .find("<td class=\"n\">6\u2009000</td><td class=\"n\">1\u2009500</td>"
                "<td class=\"t\">www.example.org</td>"),
      std::string::npos);
  EXPECT_NE(Section(page, "bots").find("<code>Googlebot\\/</code>"),
            std::string::npos);
}

TEST(FigureSections, TablesPerDateShowEveryFigureOfEachDate) {
  const std::string page = Sections(FiguresWith("x", 1, 0));
  // The fragment fixes the column order, which differs from the order of the fields: unique
  // visitors, visits, views, requests, bot requests, bytes.
  EXPECT_NE(
      Section(page, "dates")
          .find("<tr><td class=\"d\">2015-05-17</td><td class=\"n\">264</td>"
                "<td class=\"n\">330</td><td class=\"n\">339</td>"
                "<td class=\"n\">1\u2009188</td><td class=\"n\">444</td>"
                "<td class=\"n\" title=\"414\u2009259\u2009902 bytes\">414 "
                "MB</td></tr>"),
      std::string::npos);
  // Below 1000 the short form is the exact count, and the title is written all the same.
  EXPECT_NE(Section(page, "dates")
                .find("<td class=\"n\" title=\"999 bytes\">999 B</td></tr>"),
            std::string::npos);
  // 1xx to 5xx, then the codes outside them.
  EXPECT_NE(Section(page, "status-dates")
                .find("<tr><td class=\"d\">2015-05-17</td><td "
                      "class=\"n\">0</td><td class=\"n\">1\u2009513</td><td "
                      "class=\"n\">89</td><td class=\"n\">30</td><td "
                      "class=\"n\">2</td><td class=\"n\">1</td></tr>"),
            std::string::npos);
  // The chart has a bar for the date between, without visitors.
  const std::string chart = Section(page, "unique-visitors");
  EXPECT_NE(chart.find("<title>2015-05-18: 0 unique visitors</title>"),
            std::string::npos);
  EXPECT_NE(chart.find("<title>2015-05-19: 489 unique visitors</title>"),
            std::string::npos);
  // Without dates, no chart and no tables.
  FiguresSummary undated = FiguresWith("x", 1, 0);
  // The section of the chart stays and gives the reason in words, while the table's section goes
  // altogether.
  undated.dates.clear();
  const std::string page_undated = Sections(undated);
  EXPECT_NE(Section(page_undated, "unique-visitors")
                .find("No record has a readable time."),
            std::string::npos);
  EXPECT_EQ(page_undated.find("<section id=\"dates\">"), std::string::npos);
}

TEST(FigureSections, TablesPerDateGroupALongSpanByMonthsYearsOrDecades) {
  FiguresSummary figures = FiguresWith("x", 1, 0);
  // From 1 January 2020 to 1 March 2021 is 426 days counting both ends, over the limit of 400, so
  // the tables go by month. The two January dates must merge into one row: views 1 + 2 = 3, bytes
  // 10 + 20 = 30.
  figures.dates = {
      {.day = Day(2020, 1, 1), .views = 1, .bytes = 10, .status_classes = {1}},
      {.day = Day(2020, 1, 31), .views = 2, .bytes = 20, .status_classes = {2}},
      {.day = Day(2021, 3, 1), .views = 4, .bytes = 40, .status_classes = {4}}};
  const std::string page = Sections(figures);
  const std::string dates = Section(page, "dates");
  EXPECT_NE(dates.find("On each month that has a record"), std::string::npos);
  EXPECT_NE(dates.find("<thead><tr><th>Month</th>"), std::string::npos);
  // Two rows, although the span touches 15 months: a month without a record gets none.
  EXPECT_EQ(Occurrences(dates, "<tr><td class=\"d\">"), 2u);
  EXPECT_NE(dates.find("<tr><td class=\"d\">2020-01</td><td class=\"n\">0</td>"
                       "<td class=\"n\">0</td><td class=\"n\">3</td>"),
            std::string::npos);
  EXPECT_NE(dates.find("title=\"30 bytes\""), std::string::npos);
  // A single initializer sets the codes outside the five classes, whose column is the last, so the
  // row's end shows January's 1 + 2 = 3.
  EXPECT_NE(Section(page, "status-dates").find("<td class=\"n\">3</td></tr>"),
            std::string::npos);

  struct Case {
    int32_t first;
    int32_t last;
    DateUnit unit;
  };
  // The pairs sit on both sides of each limit, counting both ends. A first day plus 399 is 400
  // days, plus 400 is 401. January 2000 to April 2033 is 33 * 12 + 4 = 400 months, though only one
  // day of each end month is covered, and May makes 401. 1700 to 2099 is 400 years, and 2100 makes
  // 401.
  const Case cases[] = {
      {Day(2020, 1, 1), Day(2020, 1, 1), DateUnit::kDay},
      {Day(2020, 1, 1), Day(2020, 1, 1) + 399, DateUnit::kDay},
      {Day(2020, 1, 1), Day(2020, 1, 1) + 400, DateUnit::kMonth},
      {Day(2000, 1, 31), Day(2033, 4, 1), DateUnit::kMonth},
      {Day(2000, 1, 31), Day(2033, 5, 1), DateUnit::kYear},
      {Day(1700, 12, 31), Day(2099, 1, 1), DateUnit::kYear},
      {Day(1700, 12, 31), Day(2100, 1, 1), DateUnit::kDecade},
      {Day(1, 1, 1), Day(9999, 12, 31), DateUnit::kDecade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
    EXPECT_EQ(TableUnitFor(c.first, c.last), c.unit);
  }
}

TEST(FigureSections, EveryTextFromTheLogAddsNoMarkup) {
  // The row counts and the number left out match those of the pages below, so the log's text is
  // the only difference between them.
  const std::string benign = Sections(FiguresWith("plain", 3, 2));
  // The texts try tags, quotes that would end an attribute, closing tags of the page's own table,
  // ready-made character references, control characters, bytes that are not valid UTF-8 and a
  // character that reverses the text direction. The one with a zero byte states its length of 9,
  // since a plain literal would end at that byte.
  const std::vector<std::string> hostile_texts = {
      "<script>alert(1)</script>",
      "\"><img src=x onerror=alert(1)>",
      "'><svg onload=alert(1)>",
      "</td></table></section><b>",
      "&#x3C;script&#x3E;",
      "<!-- --><![CDATA[",
      std::string("\0\x1b[31m\r\n\x7f", 9),
      "\xff\xfe<\xc3",
      "\u202eevil",
  };
  for (const std::string& text : hostile_texts) {
    SCOPED_TRACE(text);
    const std::string page = Sections(FiguresWith(text, 3, 2));
    // A text that opened or closed an element would add a name to the sequence or shift it.
    EXPECT_EQ(Elements(page), Elements(benign));
    // Each list's and the hosts' three rows show the text as LogText makes
    // it, and nothing shows it otherwise.
    for (const char* id : {"pages", "referrers", "not-found", "server-errors",
                           "bots", "browsers", "systems", "hosts"}) {
      EXPECT_EQ(Occurrences(Section(page, id), LogText(text)), 3u) << id;
    }
    // The whole page is searched here, so a raw copy outside the lists, such as in an attribute,
    // would be found too.
    EXPECT_EQ(page.find(text), std::string::npos);
  }
}

}  // namespace
}  // namespace la
