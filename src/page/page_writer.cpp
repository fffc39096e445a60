/*
 * Builds the whole HTML page as one string, front to back, from a finished PageSummary. WritePage
 * runs WritePageCut with shrinking limits on log text until the result fits the size limit, and
 * each run starts again from the summary, so nothing carries over from the one before.
 * WritePageCut writes the head, style and header, then passes the same string to
 * AppendFigureSections and AppendReportSections. The helpers here only append, so the order of
 * calls is the order on the page, and tags must be closed in that same order.
 */
#include "page/page_writer.h"

#include <string_view>

#include "page/figure_sections.h"
#include "page/html_text.h"
#include "page/page_blocks.h"
#include "page/page_charts.h"

namespace la {
namespace {

// The page's limit, and the cuts of the texts from the log that keep it
// within: the first cut that does is used. The texts escape to at most six
// bytes a character (a quote), the charts and tables of a log of any span
// take a few hundred kilobytes.
constexpr size_t kMaxPageBytes = 1000 * 1000;
// Must run from largest to smallest: WritePage stops at the first cut that fits, so a small one
// placed early would shorten texts that had room.
constexpr size_t kTextCuts[] = {kMaxLogTextChars, 100, 50, 20};
// A client no longer than this (an IPv6 address in full) is kept on one
// line; a longer one wraps anywhere.
constexpr size_t kUnbrokenClient = 39;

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

// Colours are custom properties, so the dark and print blocks only redefine them. The print block
// has to stay after the dark one: both set :root with equal weight, and the later wins when a
// dark-scheme browser prints. Print also lifts the height limit of .scroll, since rows outside the
// scrolled view would otherwise be missing on paper.
constexpr std::string_view kStyle = R"(<style>
:root { --fg: #1d2430; --bg: #ffffff; --muted: #5c6778; --bar: #2f6fb3;
  --empty: #c9d3df; --rule: #dfe5ec; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e3e8ef; --bg: #161b22; --muted: #9aa6b6; --bar: #5ea4ec;
    --empty: #3a4452; --rule: #2d3642; }
}
body { font: 15px/1.45 system-ui, sans-serif; color: var(--fg);
  background: var(--bg); margin: 0 auto; padding: 1em 1.5em; max-width: 72em; }
h1 { font-size: 1.5em; margin: 0 0 .3em; overflow-wrap: anywhere; }
h2 { font-size: 1.15em; margin: 1.6em 0 .4em; }
h3 { font-size: 1em; margin: 1.2em 0 .3em; }
.about, .note, .more { color: var(--muted); }
.about { margin: 0 0 1em; overflow-wrap: anywhere; }
.note { margin: 0 0 .6em; }
.totals { display: flex; flex-wrap: wrap; gap: .6em 2em; margin: 1em 0;
  padding: 0; list-style: none; }
.totals li span { display: block; font-size: 1.6em; font-weight: 600; }
dl.defs { display: grid; grid-template-columns: max-content 1fr;
  gap: .25em 1em; margin: 1em 0; }
dl.defs dt { font-weight: 600; }
dl.defs dd { margin: 0; color: var(--muted); }
svg.chart { width: 100%; height: auto; display: block; }
.chart .bar { fill: var(--bar); }
.chart .bar.empty { fill: var(--empty); }
.chart text { fill: var(--muted); font-size: 11px; }
.chart text.axis { fill: var(--fg); font-size: 12px; }
.chart text.mark { text-anchor: end; }
.chart text.hour { text-anchor: middle; }
.chart .base { stroke: var(--muted); }
.chart .grid { stroke: var(--rule); }
.lists { display: grid; gap: 0 2em;
  grid-template-columns: repeat(auto-fit, minmax(min(26em, 100%), 1fr)); }
.lists td.n, .lists th.n { width: 1%; white-space: nowrap; }
.scroll { max-height: 30em; overflow: auto; }
.scroll thead th { position: sticky; top: 0; background: var(--bg); }
table { border-collapse: collapse; width: 100%; }
td, th { text-align: left; padding: .15em .5em .15em 0;
  border-bottom: 1px solid var(--rule); vertical-align: top; }
th { vertical-align: bottom; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
td.t { overflow-wrap: anywhere; }
td.c, td.d { white-space: nowrap; }
@media (max-width: 40em) {
  body { padding: .8em; }
  dl.defs { display: block; }
  dl.defs dd { margin: 0 0 .5em; }
  .totals { gap: .5em 1.5em; }
  .chart-box { overflow-x: auto; }
  svg.chart { min-width: 600px; }
  .scroll table { font-size: .87em; }
  .scroll td, .scroll th { padding-right: .4em; }
  .chart text, .chart text.axis { font-size: 16px; }
}
@media print {
  :root { --fg: #000; --bg: #fff; --muted: #444; --bar: #444; --empty: #ccc;
    --rule: #bbb; }
  body { max-width: none; padding: 0; }
  svg.chart { max-width: 100%; break-inside: avoid; }
  .scroll { max-height: none; overflow: visible; }
  .scroll thead th { position: static; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
}
</style>
)";

// A client as the report knows it: its host name, its address, or both.
void AppendClient(std::string& out, const RankedRow& row, size_t max_chars) {
  const std::string_view host = row.text, address = row.second_text;
  const bool both = !host.empty() && !address.empty();
  // The 3 stands for the " (" and ")" put around the address. The length is that of the uncut,
  // unescaped text in bytes: a host of 12 and an address of 9 make 24 and stay on one line, while
  // 30 and 9 make 42 and may wrap.
  const size_t shown = host.size() + address.size() + (both ? 3 : 0);
  out += shown <= kUnbrokenClient ? "<td class=\"c\">" : "<td class=\"t\">";
  AppendLogText(out, host, max_chars);
  if (both) out += " (";
  AppendLogText(out, address, max_chars);
  if (both) out += ')';
  out += "</td>";
}

// One ranked list of the report's figures as a table, and how many rows it
// leaves out. A list of clients shows each in one column.
void AppendList(std::string& out, std::string_view id, std::string_view title,
                std::string_view definition, std::string_view count_heading,
                std::string_view text_heading, bool clients,
                const RankedList& list, size_t max_chars) {
  // Opens the section that both ways out of this function, the early return for an empty list and
  // the end, must close.
  AppendSectionStart(out, id, title, definition);
  if (list.rows.empty()) {
    out += "<p class=\"note\">None.</p>\n</section>\n";
    return;
  }
  out += "<table>\n<thead><tr><th class=\"n\">#</th><th class=\"n\">";
  out += count_heading;
  out += "</th><th>";
  out += text_heading;
  out += "</th></tr></thead>\n<tbody>\n";
  // The rank is the row's position, so rows with equal counts still get successive numbers: counts
  // 3, 3, 2 are ranked 1, 2, 3. The list must arrive already sorted.
  int64_t rank = 0;
  for (const RankedRow& row : list.rows) {
    out += "<tr><td class=\"n\">";
    AppendCount(out, ++rank);
    out += "</td><td class=\"n\">";
    AppendCount(out, row.count);
    out += "</td>";
    if (clients) {
      AppendClient(out, row, max_chars);
    } else {
      out += "<td class=\"t\">";
      AppendLogText(out, row.text, max_chars);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  // The total also counts entries the list does not hold: 60 paths with 50 rows kept pass 10 here.
  AppendMore(out, list.total - static_cast<int64_t>(list.rows.size()));
  out += "</section>\n";
}

// The figures report.txt gives, by its own rules: page requests, visitors
// as runs of them, robots requesters.
void AppendReportSections(std::string& out, const PageSummary& summary,
                          size_t max_chars) {
  // The definition carries its own markup and entities, so it has to stay fixed text; log text
  // goes through AppendLogText instead.
  AppendSectionStart(
      out, "report", "As report.txt counts",
      "The console&#39;s <code>report.txt</code> counts by rules of its own, "
      "given here so that its figures can be found. A <i>page request</i> "
      "is a record of any client, bots too, and any status whose path holds "
      "<code>.htm</code> or ends in <code>/</code> (counted as its "
      "<code>index.html</code>). A <i>run of page requests</i> is what "
      "<code>report.txt</code> counts as a visitor: one client&#39;s page "
      "requests with no other client&#39;s page request between them, so "
      "one client makes as many runs as others interrupt it. A <i>robots "
      "requester</i> is a client that asked for a path holding "
      "<code>robots</code>.");
  out += "<ul class=\"totals\">\n";
  AppendTotal(out, "page requests", summary.page_views);
  AppendTotal(out, "runs of page requests, as report.txt counts visitors",
              summary.visitors);
  AppendTotal(out, "robots requesters", summary.robots_requesters);
  out += "</ul>\n<h3>Runs of page requests per date</h3>\n";
  out +=
      "<p class=\"note\">Each run on the date of its first page request, as "
      "written in the log.";
  // Either count alone brings up the note, because a run dated by its first request can still hold
  // a later record with no date. One run and two records read " Not dated: 1 run (2 records with a
  // time that is no date)."; zero takes the plural.
  if (summary.undated_visitors > 0 || summary.undated_records > 0) {
    out += " Not dated: ";
    AppendCount(out, summary.undated_visitors);
    out += summary.undated_visitors == 1 ? " run" : " runs";
    out += " (";
    AppendCount(out, summary.undated_records);
    out += summary.undated_records == 1 ? " record" : " records";
    out += " with a time that is no date).";
  }
  out += "</p>\n";
  // There can be runs and still no dates, when the first page request of each is undated; a note
  // then takes the chart's place.
  if (summary.visitors_by_date.empty()) {
    out += "<p class=\"note\">No run has a dated first page request.</p>\n";
  } else {
    AppendDateChart(out, summary.visitors_by_date,
                    "Runs of page requests per date", {"run", "runs"});
  }
  // The report section ends before the lists begin, so the three lists are sections of their own
  // and direct children of the grid, which sets them side by side where the width allows.
  out += "</section>\n<div class=\"lists\">\n";
  // The true marks a list of clients, whose rows use both of their texts, host and address; the
  // path list passes false and shows only the first.
  AppendList(out, "report-visitors", "Runs of page requests by pages",
             "The runs with the most pages, in the order and with the counts "
             "of <code>report.txt</code>&#39;s visitors: a run&#39;s pages "
             "are the times its path changed from one page request to the "
             "next.",
             "Pages", "Client", true, summary.top_visitors, max_chars);
  AppendList(out, "report-pages", "Page requests by path",
             "Page requests by path, a path ending in <code>/</code> as its "
             "<code>index.html</code>.",
             "Requests", "Path", false, summary.top_pages, max_chars);
  AppendList(out, "robots", "Robots requesters",
             "Clients that asked for a path holding <code>robots</code>, by "
             "those requests.",
             "Requests", "Client", true, summary.top_robots, max_chars);
  out += "</div>\n";
}

// The page with each text from the log cut after `max_chars` characters.
std::string WritePageCut(const PageSummary& summary, size_t max_chars) {
  std::string out;
  // Only spares regrowth while appending; a larger page still grows the string as needed.
  out.reserve(128 * 1024);
  out += kHead;
  // Zero or less leaves the tag out, so the page does not reload itself.
  if (summary.refresh_seconds > 0) {
    out += "<meta http-equiv=\"refresh\" content=\"";
    out += std::to_string(summary.refresh_seconds);
    out += "\">\n";
  }
  out += "<title>Visitors of ";
  AppendLogText(out, summary.log_name, max_chars);
  // Follows the log's name with nothing between, here and in the heading, so any separator has to
  // be part of this text.
  AppendLogText(out, summary.chosen, max_chars);
  out += "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n<header>\n<h1>Visitors of ";
  AppendLogText(out, summary.log_name, max_chars);
  AppendLogText(out, summary.chosen, max_chars);
  out += "</h1>\n";
  if (summary.log_count > 1) {
    // A set's files, in the order they were read.
    out += "<p class=\"about\">Files, oldest first: ";
    for (size_t i = 0; i < summary.logs.size(); ++i) {
      if (i > 0) out += ", ";
      out += "<q>";
      AppendLogText(out, summary.logs[i], max_chars);
      out += "</q>";
    }
    // The summary may name fewer files than were read: 12 files with 10 names end in " and 2
    // more".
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
  // The earliest time decides for both ends, so the latest must be set whenever the earliest is.
  if (summary.earliest_time.empty()) {
    out += "No record has a readable time.";
  } else {
    out += "Records from <time>";
    AppendLogText(out, summary.earliest_time, max_chars);
    out += "</time> to <time>";
    AppendLogText(out, summary.latest_time, max_chars);
    out += "</time>.";
  }
  out += " Made ";
  out += summary.made_at;
  out += " by ";
  AppendLogText(out, summary.program, max_chars);
  out += ".</p>\n</header>\n";

  // Both calls take the same cut as the header; a part that ignored it would not shrink when
  // WritePage tries again.
  AppendFigureSections(out, summary.figures, max_chars);
  AppendReportSections(out, summary, max_chars);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace

std::string WritePage(const PageSummary& summary) {
  std::string page;
  for (const size_t cut : kTextCuts) {
    page = WritePageCut(summary, cut);
    // Compares bytes after escaping, which is why the page has to be built before its size is
    // known. A page of 1 200 000 bytes at the first cut is thrown away and built again at 100
    // characters; one of exactly 1 000 000 is kept.
    if (page.size() <= kMaxPageBytes) break;
  }
  return page;
}

}  // namespace la
