// The page's model: everything the page of the log and its JSON document
// show, gathered by the tally and written out by a writer of each form. The
// texts are as they came from the log; a writer makes them safe for its
// form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "figures/figures_summary.h"

namespace la {

// The most rows of each list on the page, and of log names in its header.
inline constexpr size_t kPageListRows = 50;

// One row of a ranked list: up to two texts from the log and a count.
struct RankedRow {
  std::string text;
  std::string second_text;  // the address of a visitor; empty otherwise
  int64_t count = 0;
};

// One ranked list: its first rows in order and how many rows there are.
struct RankedList {
  std::vector<RankedRow> rows;  // at most kPageListRows
  int64_t total = 0;            // rows.size() plus the rows left out
};

// Visitors who began on one calendar date.
struct DateCount {
  int32_t day = 0;  // days since 1 January 1970
  int64_t count = 0;
};

// Everything the page and the JSON document show; the texts as they came from
// the log.
struct PageSummary {
  // The log's name as the console shows it: a log set's is LogSetName,
  // "access.log (+3 older)".
  std::string log_name;
  // Which records were read, as the label after the log's name shows it
  // (" [since 2026-12-01, no bots]"); empty when every record was.
  std::string chosen;
  std::vector<std::string> logs;     // the first kPageListRows files read
  std::vector<std::string> members;  // every file read, in reading order
  int64_t log_count = 0;             // how many files were read
  std::string earliest_time;         // as written in the log; empty if none
  std::string latest_time;
  std::string made_at;  // when the page was made, e.g. "2026-12-14 12:00 UTC"
  std::string program;  // the program's name and version
  // While the log is followed: the seconds after which a browser is to
  // load the page again; 0 otherwise.
  int refresh_seconds = 0;
  int64_t records = 0;
  int64_t page_views = 0;
  int64_t visitors = 0;
  int64_t first_tokens = 0;       // distinct first tokens
  int64_t robots_requesters = 0;  // distinct requesters of robots paths
  int64_t undated_records = 0;    // records whose time is no date
  int64_t undated_visitors = 0;   // visitors whose first page has no date
  std::vector<DateCount> visitors_by_date;  // ascending, no repeats
  std::array<int64_t, 24> views_by_hour{};
  RankedList top_visitors;  // by pages viewed
  RankedList top_pages;     // by views
  RankedList top_robots;    // by robots requests
  // The people-and-bots figures of every field of the records.
  figures::FiguresSummary figures;
};

}  // namespace la
