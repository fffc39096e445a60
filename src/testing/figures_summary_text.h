// Every figure of a FiguresSummary as one text, a line each, so that a test
// compares two summaries whole and a failure shows where they differ.
#pragma once

#include <string>

#include "figures/figures_summary.h"

namespace la::testing {

// Flattens a summary into labelled lines in a fixed order, from the times and totals through
// dates, hours and status codes to the lists and hosts. The line lambda appends to the one shared
// text, and list builds on it for the figures that have the same row form. Rows keep their order
// in the summary, so the same rows in another order give a different text.
inline std::string FiguresSummaryText(const figures::FiguresSummary& s) {
  std::string text;
  // Values go through std::to_string and so must be numbers; text has to be part of the name. For
  // example, line("hour", 3, 12) appends "hour 3 12" and a line feed.
  const auto line = [&text](const std::string& name, auto... values) {
    text += name;
    ((text += ' ', text += std::to_string(values)), ...);
    text += '\n';
  };
  text += "first_time " + s.first_time + "\nlast_time " + s.last_time + "\n";
  const figures::FigureTotals& t = s.totals;
  line("totals", t.records, t.skipped_lines, t.unreadable_times, t.requests,
       t.bot_requests, t.views, t.visits, t.unique_visitors, t.clients,
       t.bytes);
  for (const figures::DateFigures& d : s.dates) {
    line("date", d.day, d.requests, d.bot_requests, d.views, d.visits,
         d.unique_visitors, d.bytes, d.status_classes[0], d.status_classes[1],
         d.status_classes[2], d.status_classes[3], d.status_classes[4],
         d.status_classes[5]);
  }
  for (size_t hour = 0; hour < s.views_by_hour.size(); ++hour) {
    line("hour", hour, s.views_by_hour[hour]);
  }
  for (const figures::StatusRow& row : s.status) {
    line("status", row.code, row.records);
  }
  line("status_more", s.status_more);
  // The closing "_more" line is written even when there are no rows, so an empty list still shows
  // in the text.
  const auto list = [&](const std::string& name,
                        const figures::FigureList& rows) {
    for (const figures::FigureRow& row : rows.rows) {
      line(name + " " + row.text, row.count);
    }
    line(name + "_more", rows.more);
  };
  list("not_found", s.not_found);
  list("server_errors", s.server_errors);
  list("pages", s.pages);
  list("referrers", s.referrers);
  list("browsers", s.browsers);
  list("systems", s.systems);
  list("bots", s.bots);
  for (const figures::HostRow& row : s.hosts) {
    line("host " + row.host, row.requests, row.views);
  }
  line("hosts_more", s.hosts_more);
  return text;
}

}  // namespace la::testing
