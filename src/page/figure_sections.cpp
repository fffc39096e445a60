/*
 * Turns a summary of a log's figures into the sections of an HTML page, appended to one string in
 * a fixed order: totals, dates, hours, then the ranked lists. Each helper opens its section with
 * AppendSectionStart and closes it itself on every path, also when it has nothing to show. The
 * tables per date share one row unit, chosen by TableUnitFor from the span of the log and summed
 * up by GroupDates. Headings and definitions are constant markup with their entities written out,
 * whereas paths, hosts and other listed texts go through AppendLogText with a length limit.
 */
#include "page/figure_sections.h"

#include <array>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "page/html_text.h"
#include "page/page_blocks.h"

namespace la {
namespace {

using figures::DateFigures;
using figures::FigureList;
using figures::FigureRow;
using figures::FiguresSummary;
using figures::HostRow;
using figures::StatusRow;

// The most rows a table per date has on a span of the years a log can
// write: days, months and years up to this many of them.
constexpr int32_t kMostTableRows = 400;

// A table's header row: each heading a th, those of counts aligned right.
struct Heading {
  // Copied into the page as it stands, so it must already be markup, as in "People&#39;s
  // requests".
  std::string_view text;
  // True by default, so {"Visits"} is aligned right, and only columns of dates or text need to
  // pass false.
  bool count = true;
};

// Appends a table's start, its header row in a thead (which a printed page
// repeats on each sheet), and its body's start.
void AppendTableStart(std::string& out, std::initializer_list<Heading> row) {
  // Leaves the table and its body open: the rows that follow must have one cell for each heading,
  // in the same order, and AppendTableEnd must come after them.
  out += "<table>\n<thead><tr>";
  for (const Heading& heading : row) {
    out += heading.count ? "<th class=\"n\">" : "<th>";
    out += heading.text;
    out += "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
}

// Appends the end of a table begun by AppendTableStart.
void AppendTableEnd(std::string& out) { out += "</tbody>\n</table>\n"; }

// Appends a cell of a count, aligned right.
void AppendCountCell(std::string& out, int64_t count) {
  out += "<td class=\"n\">";
  AppendCount(out, count);
  out += "</td>";
}

// A byte count in kB, MB, GB, with the exact count in its tooltip.
void AppendBytesCell(std::string& out, int64_t bytes) {
  out += "<td class=\"n\" title=\"";
  AppendCount(out, bytes);
  // Ends both the title attribute opened above and the tag. A count of 1 reads "1 byte", while 0
  // reads "0 bytes".
  out += bytes == 1 ? " byte\">" : " bytes\">";
  AppendByteSize(out, bytes);
  out += "</td>";
}

// `dates` grouped by `unit`: each group's first day and the
// sums of its dates.
std::vector<DateFigures> GroupDates(const std::vector<DateFigures>& dates,
                                    DateUnit unit) {
  std::vector<DateFigures> groups;
  for (const DateFigures& date : dates) {
    // The first day of the unit that holds the date serves as the key of its group, so all dates
    // of one month give the same value.
    const int32_t start = UnitStart(date.day, unit);
    // Only the last group is compared, so `dates` must be in ascending order. By month, 1 October,
    // 15 October and 2 November give two groups; with November in the middle, October would appear
    // twice.
    if (groups.empty() || groups.back().day != start) {
      groups.push_back({.day = start});
    }
    // Taken after the push_back, which may move the groups in memory and would leave an earlier
    // reference dangling.
    DateFigures& group = groups.back();
    group.requests += date.requests;
    group.bot_requests += date.bot_requests;
    group.views += date.views;
    group.visits += date.visits;
    // A sum over dates, not a count of distinct pairs: a visitor who came on three dates of a
    // month adds 3 to that month.
    group.unique_visitors += date.unique_visitors;
    group.bytes += date.bytes;
    // Covers index 0 as well, which holds the codes outside the five classes.
    for (size_t i = 0; i < group.status_classes.size(); ++i) {
      group.status_classes[i] += date.status_classes[i];
    }
  }
  return groups;
}

// "date", "month", "year" or "decade": what a row of a table per date is;
// capitalised for its heading.
std::string_view UnitWord(DateUnit unit, bool heading = false) {
  static constexpr std::string_view kWords[] = {"date", "week", "month", "year",
                                                "decade"};
  static constexpr std::string_view kHeadings[] = {"Date", "Week", "Month",
                                                   "Year", "Decade"};
  // The value of the unit is the index, so both arrays must list their words in the order of
  // DateUnit's values, and a new unit needs a word in each.
  return (heading ? kHeadings : kWords)[static_cast<int>(unit)];
}

// The totals, the definitions they are counted by, and what records with
// an unreadable time count in.
void AppendTotals(std::string& out, const FiguresSummary& figures) {
  const figures::FigureTotals& totals = figures.totals;
  // The section stays open until the last line of this function, so the note on unreadable times
  // falls inside it.
  AppendSectionStart(
      out, "totals", "People and bots",
      "What the log&#39;s records say of the people who came and of the bots "
      "that crawled, counted as the definitions below say.");
  out += "<ul class=\"totals\">\n";
  AppendTotal(out, "records", totals.records);
  AppendTotal(out, "lines skipped", totals.skipped_lines);
  AppendTotal(out, "people&#39;s requests", totals.requests);
  AppendTotal(out, "bot requests", totals.bot_requests);
  AppendTotal(out, "views", totals.views);
  AppendTotal(out, "visits", totals.visits);
  AppendTotal(out, "unique visitors", totals.unique_visitors);
  AppendTotal(out, "distinct clients", totals.clients);
  // The exact count goes into the tooltip and the size in a larger unit into the text, as
  // AppendBytesCell does for the tables.
  out += "<li><span title=\"";
  AppendCount(out, totals.bytes);
  out += totals.bytes == 1 ? " byte\">" : " bytes\">";
  AppendByteSize(out, totals.bytes);
  out += "</span>bandwidth</li>\n</ul>\n";
  // A raw string, copied into the page with its line breaks, so apostrophes and tags must be
  // written as markup. Nothing in it is computed: when the way a figure is counted changes, such
  // as the 1800 s that end a visit, this text has to be changed by hand.
  out += R"(<dl class="defs">
<dt>Records, lines skipped</dt><dd>A record is a request the log holds; a line skipped is one not in the log&#39;s format.</dd>
<dt>Bot requests, people&#39;s requests</dt><dd>A record is a bot&#39;s when its user agent matches a pattern of the crawler list <i>crawler-user-agents</i>; every other record is a person&#39;s request.</dd>
<dt>Views</dt><dd>People&#39;s GET and POST requests answered with a status of 200 to 299 or 304, for a path that does not end in the extension of a style sheet, script, image, font, sound, video, archive or document (<code>.css</code>, <code>.js</code>, <code>.png</code>, <code>.woff</code>, <code>.mp4</code>, <code>.pdf</code>, <code>.zip</code> and others: the manual lists them). A path is the path as requested, before any <code>?</code>.</dd>
<dt>Unique visitors</dt><dd>On each date, as written in the log, the distinct pairs of a client and a user agent among people&#39;s requests; the total is the sum over the dates.</dd>
<dt>Visits</dt><dd>A visit is one pair&#39;s requests in the order of the log, up to a request more than 30 minutes (1800 s) after the latest of the pair&#39;s earlier requests, which begins the pair&#39;s next visit. A visit counts on the date it began.</dd>
<dt>Distinct clients</dt><dd>The distinct clients (a record&#39;s first field: an address or a host name) of all records, bots&#39; too.</dd>
<dt>Bandwidth</dt><dd>The bytes sent for all records, bots&#39; too.</dd>
</dl>
)";
  // Explains why the dates may add up to less than the totals. With 100 requests by people, 2 of
  // them with an unreadable time, the rows per date add up to 98.
  if (totals.unreadable_times > 0) {
    out += "<p class=\"note\">";
    AppendCount(out, totals.unreadable_times);
    out += totals.unreadable_times == 1 ? " record has" : " records have";
    out +=
        " a time that cannot be read: counted in the totals of records, "
        "requests, bot requests, views and bandwidth, and on no date or hour "
        "and in no visit or unique visitor.</p>\n";
  }
  out += "</section>\n";
}

// The chart of unique visitors per date, then the table of every figure
// per date.
void AppendDates(std::string& out, const FiguresSummary& figures) {
  AppendSectionStart(out, "unique-visitors", "Unique visitors per date",
                     "The distinct pairs of a client and a user agent among "
                     "people&#39;s requests on each date, as written in the "
                     "log.");
  // Returning here also leaves out both tables, and keeps front() and back() below from being
  // called on an empty vector.
  if (figures.dates.empty()) {
    out += "<p class=\"note\">No record has a readable time.</p>\n";
    out += "</section>\n";
    return;
  }
  // The chart is given the figures of each single date, whatever unit the tables below are grouped
  // by.
  std::vector<DateCount> visitors;
  for (const DateFigures& date : figures.dates) {
    visitors.push_back({date.day, date.unique_visitors});
  }
  AppendDateChart(out, visitors, "Unique visitors per date",
                  {"unique visitor", "unique visitors"});
  out += "</section>\n";

  // The dates are in ascending order, so the first and last entries span the log. The unit and the
  // groups are worked out once and serve both tables, which therefore have the same rows.
  const DateUnit unit =
      TableUnitFor(figures.dates.front().day, figures.dates.back().day);
  const std::vector<DateFigures> groups = GroupDates(figures.dates, unit);
  std::string definition =
      "On each " + std::string(UnitWord(unit)) +
      " that has a record: its unique visitors, the visits that began on it, "
      "its views and people&#39;s requests, its bot requests and the bytes "
      "sent for all its records.";
  // A row of a single date is no sum, so the sentence is added only for larger units. It tells the
  // reader that a month's unique visitors are counted date by date.
  if (unit != DateUnit::kDay) {
    definition += " A " + std::string(UnitWord(unit)) +
                  "&#39;s figures are the sums of its dates.";
  }
  AppendSectionStart(out, "dates", "Figures per date", definition);
  // Wraps the wide table alone; the heading and definition stay outside it.
  out += "<div class=\"scroll\">\n";
  // Seven headings for the seven cells each row appends below; a column has to be added or moved
  // in both places.
  AppendTableStart(out, {{UnitWord(unit, true), false},
                         {"Unique visitors"},
                         {"Visits"},
                         {"Views"},
                         {"People&#39;s requests"},
                         {"Bot requests"},
                         {"Bandwidth"}});
  for (const DateFigures& group : groups) {
    out += "<tr><td class=\"d\">";
    AppendUnitDate(out, group.day, unit);
    out += "</td>";
    AppendCountCell(out, group.unique_visitors);
    AppendCountCell(out, group.visits);
    AppendCountCell(out, group.views);
    AppendCountCell(out, group.requests);
    AppendCountCell(out, group.bot_requests);
    AppendBytesCell(out, group.bytes);
    out += "</tr>\n";
  }
  AppendTableEnd(out);
  out += "</div>\n</section>\n";

  // Unlike the table above, this one mixes people and bots, so a row's cells are to be compared
  // with the sum of its two request columns there, not with either one.
  AppendSectionStart(out, "status-dates", "Status codes per date",
                     "The records of every kind, bots&#39; too, by the class "
                     "of the status code the server answered with on each " +
                         std::string(UnitWord(unit)) +
                         ": 1xx informational, 2xx success, 3xx redirection, "
                         "4xx client error, 5xx server error; <i>other</i> is "
                         "a code outside 100 to 599, or none in the log.");
  out += "<div class=\"scroll\">\n";
  AppendTableStart(out, {{UnitWord(unit, true), false},
                         {"1xx"},
                         {"2xx"},
                         {"3xx"},
                         {"4xx"},
                         {"5xx"},
                         {"Other"}});
  for (const DateFigures& group : groups) {
    out += "<tr><td class=\"d\">";
    AppendUnitDate(out, group.day, unit);
    out += "</td>";
    // The index is the first digit of the code: a 404 is counted in status_classes[4]. Index 0,
    // for codes outside 100 to 599 or none, is written after the loop because its column, "Other",
    // stands last.
    for (size_t i = 1; i <= 5; ++i) {
      AppendCountCell(out, group.status_classes[i]);
    }
    AppendCountCell(out, group.status_classes[0]);
    out += "</tr>\n";
  }
  AppendTableEnd(out);
  out += "</div>\n</section>\n";
}

// The meaning of the status codes most logs hold; empty for another.
std::string_view StatusMeaning(int code) {
  // Code 0 stands for a record without a status code. The codes are distinct and the search goes
  // through them one by one, so their order does not affect the result.
  static constexpr std::pair<int, std::string_view> kMeanings[] = {
      {0, "none in the log"},
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {429, "Too Many Requests"},
      {444, "No Response (nginx)"},
      {499, "Client Closed Request (nginx)"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const auto& [known, meaning] : kMeanings) {
    if (known == code) return meaning;
  }
  // A code without an entry, such as 418, still gets its row in the table, with an empty meaning.
  return "";
}

// The commonest status codes with their meanings.
void AppendStatusList(std::string& out, const FiguresSummary& figures) {
  AppendSectionStart(out, "status", "Status codes",
                     "The records of every kind, bots&#39; too, by the status "
                     "code the server answered with; the commonest first.");
  // The section is closed before returning, so that the lists after it do not end up nested inside
  // it.
  if (figures.status.empty()) {
    out += "<p class=\"note\">None.</p>\n</section>\n";
    return;
  }
  AppendTableStart(out, {{"Code", false}, {"Records"}, {"Meaning", false}});
  for (const StatusRow& row : figures.status) {
    out += "<tr><td>";
    // A missing code is shown as 0, and the meaning beside it says that the log held none.
    out += std::to_string(row.code);
    out += "</td>";
    AppendCountCell(out, row.records);
    out += "<td>";
    // Appended without escaping, so a meaning added to the table must be written as markup if it
    // contains "&" or "<".
    out += StatusMeaning(row.code);
    out += "</td></tr>\n";
  }
  AppendTableEnd(out);
  AppendMore(out, figures.status_more);
  out += "</section>\n";
}

// A list of texts from the log and their counts, ranked.
struct ListForm {
  // Names the section within the page, so no two sections may use the same one.
  std::string_view id;
  std::string_view title;
  std::string_view definition;  // markup
  // Both headings are copied into the header row as they stand, so they are markup like the
  // definition.
  std::string_view count_heading;
  std::string_view text_heading;
  // Last and false by default, so a list of plain text can leave it out; only the list of bots,
  // whose texts are patterns, sets it.
  bool code = false;  // whether the texts are shown as code
};

// One ranked list as a table under its heading and definition, and how many
// entries it left out.
void AppendList(std::string& out, const ListForm& form, const FigureList& list,
                size_t max_text_chars) {
  AppendSectionStart(out, form.id, form.title, form.definition);
  // An empty list keeps its heading and definition, so the reader sees that nothing was found
  // rather than missing the section.
  if (list.rows.empty()) {
    out += "<p class=\"note\">None.</p>\n</section>\n";
    return;
  }
  AppendTableStart(out,
                   {{"#"}, {form.count_heading}, {form.text_heading, false}});
  // The rank is just the position in `rows`, which must therefore come sorted. Equal counts get
  // different ranks: counts of 9, 9 and 4 are numbered 1, 2 and 3.
  int64_t rank = 0;
  for (const FigureRow& row : list.rows) {
    out += "<tr>";
    AppendCountCell(out, ++rank);
    AppendCountCell(out, row.count);
    out += form.code ? "<td class=\"t\"><code>" : "<td class=\"t\">";
    // The text may hold whatever a client sent, so it goes through AppendLogText and is not added
    // to the page directly as the headings are.
    AppendLogText(out, row.text, max_text_chars);
    out += form.code ? "</code></td></tr>\n" : "</td></tr>\n";
  }
  AppendTableEnd(out);
  // Comes after the table has ended, since the line on the entries left out is not a row of it.
  AppendMore(out, list.more);
  out += "</section>\n";
}

// The virtual hosts with their requests and views.
void AppendHosts(std::string& out, const FiguresSummary& figures,
                 size_t max_text_chars) {
  // Has no branch for an empty list, because AppendFigureSections calls it only when there are
  // hosts.
  AppendSectionStart(out, "hosts", "Virtual hosts",
                     "People&#39;s requests and views by the site&#39;s host "
                     "name the log gives for each record (in lower case, "
                     "without port); the most requested first.");
  // Two counts per row, requests and views, are one more than AppendList can show, so this table
  // is built on its own.
  AppendTableStart(out, {{"#"}, {"Requests"}, {"Views"}, {"Host", false}});
  int64_t rank = 0;
  for (const HostRow& row : figures.hosts) {
    out += "<tr>";
    AppendCountCell(out, ++rank);
    AppendCountCell(out, row.requests);
    AppendCountCell(out, row.views);
    out += "<td class=\"t\">";
    AppendLogText(out, row.host, max_text_chars);
    out += "</td></tr>\n";
  }
  AppendTableEnd(out);
  AppendMore(out, figures.hosts_more);
  out += "</section>\n";
}

}  // namespace

DateUnit TableUnitFor(int32_t first, int32_t last) {
  using std::chrono::days;
  using std::chrono::sys_days;
  using std::chrono::year_month_day;
  // Both days are counted from 1 January 1970, and `first` must not be after `last`. A difference
  // of 399 means 400 days with both ends included, the most that still get a row each; a
  // difference of 400 moves on to months.
  if (last - first < kMostTableRows) return DateUnit::kDay;
  const year_month_day from{sys_days(days(first))};
  const year_month_day to{sys_days(days(last))};
  const int years = static_cast<int>(to.year()) - static_cast<int>(from.year());
  // Counts steps between calendar months and ignores the day of the month. November 2022 to
  // February 2024 gives 2 * 12 + 2 - 11 = 15, which is 16 rows.
  const int months = years * 12 + static_cast<int>(unsigned(to.month())) -
                     static_cast<int>(unsigned(from.month()));
  // January 1990 to December 2023 gives 33 * 12 + 11 = 407 months, too many, so that log is shown
  // by year.
  if (months < kMostTableRows) return DateUnit::kMonth;
  // From 1700 to 2023 is 323 years and stays with years; from 1600 it is 423 and falls through to
  // decades, the coarsest unit.
  if (years < kMostTableRows) return DateUnit::kYear;
  return DateUnit::kDecade;
}

void AppendFigureSections(std::string& out, const FiguresSummary& figures,
                          size_t max_text_chars) {
  // Placed first because its definitions explain the terms, such as views and visits, that the
  // later sections use.
  AppendTotals(out, figures);
  AppendDates(out, figures);
  AppendSectionStart(out, "hours", "Views per hour of the day",
                     "Views by the hour of their time as written in the log.");
  // Records with an unreadable time belong to no hour, so these columns may add up to less than
  // the total of views.
  AppendHourChart(out, figures.views_by_hour, "Views per hour of the day",
                  {"view", "views"});
  out += "</section>\n";

  // Stays open across all the lists below, and is closed by the last line of this function.
  out += "<div class=\"lists\">\n";
  const size_t chars = max_text_chars;
  // The braces fill ListForm in the order of its fields: id, title, definition, heading of the
  // counts, heading of the texts, and code where it is given.
  AppendList(out,
             {"pages", "Most viewed pages", "Views by path.", "Views", "Path"},
             figures.pages, chars);
  AppendList(out,
             {"referrers", "Referring sites",
              "People&#39;s requests by the host of their referrer, when it "
              "is an http or https address (in lower case, without port or "
              "user).",
              "Requests", "Site"},
             figures.referrers, chars);
  // This list and the next cover only 404 and 500 to 599. Requests refused with another code, such
  // as 403, show up just in the counts by status.
  AppendList(out,
             {"not-found", "Not found",
              "People&#39;s requests answered 404 Not Found, by path.",
              "Requests", "Path"},
             figures.not_found, chars);
  AppendList(out,
             {"server-errors", "Server errors",
              "People&#39;s requests answered with a status of 500 to 599, by "
              "path.",
              "Requests", "Path"},
             figures.server_errors, chars);
  AppendStatusList(out, figures);
  AppendList(out,
             {"bots", "Bots",
              "Bot requests by the pattern of <i>crawler-user-agents</i> "
              "their user agent matched first.",
              "Requests", "Pattern", true},
             figures.bots, chars);
  // Counted once per date like the unique visitors, so these counts compare with that total and
  // not with the number of distinct clients.
  AppendList(out,
             {"browsers", "Browsers",
              "Unique visitors by the browser family of their user agent, as "
              "the rules of <i>uap-core</i> name it; a pair counts once on "
              "each date it came.",
              "Unique visitors", "Browser"},
             figures.browsers, chars);
  AppendList(out,
             {"systems", "Operating systems",
              "Unique visitors by the operating-system family of their user "
              "agent, as the rules of <i>uap-core</i> name it; a pair counts "
              "once on each date it came.",
              "Unique visitors", "Operating system"},
             figures.systems, chars);
  // Where the other lists would say "None.", this section is left out altogether, which also
  // spares AppendHosts a table without rows.
  if (!figures.hosts.empty()) AppendHosts(out, figures, chars);
  out += "</div>\n";
}

}  // namespace la
