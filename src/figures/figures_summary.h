// The people-and-bots figures of a log: what its records say about the
// people who came, what they read, what failed, who sent them and which
// bots crawled. Gathered by the figures tally; the page and the JSON
// document are two forms of it. The texts are as they came from the log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace la::figures {

// The most entries of each list.
inline constexpr size_t kFigureListRows = 50;

// One entry of a list: a text from the log (a path, a host, a family name,
// a crawler pattern) and its count.
struct FigureRow {
  std::string text;
  int64_t count = 0;
};

// A list ordered by count, largest first, ties in order of first
// appearance in the log: its first entries and how many were left out.
struct FigureList {
  std::vector<FigureRow> rows;  // at most kFigureListRows
  int64_t more = 0;
};

// A virtual host's requests (people's) and views.
struct HostRow {
  std::string host;
  int64_t requests = 0;
  int64_t views = 0;
};

// The figures of one date as written in the log.
struct DateFigures {
  int32_t day = 0;       // days since 1 January 1970
  int64_t requests = 0;  // people's
  int64_t bot_requests = 0;
  int64_t views = 0;
  int64_t visits = 0;  // visits that began on the date
  int64_t unique_visitors = 0;
  int64_t bytes = 0;  // of every record, bots' too
  // Records of every kind by status class: index 0 for a code outside
  // 100-599 (0 where the log has none), 1 to 5 for 1xx to 5xx.
  std::array<int64_t, 6> status_classes{};
};

struct FigureTotals {
  int64_t records = 0;
  int64_t skipped_lines = 0;     // lines not in the log's format
  int64_t unreadable_times = 0;  // records whose time cannot be read
  int64_t requests = 0;          // people's
  int64_t bot_requests = 0;
  int64_t views = 0;
  int64_t visits = 0;
  int64_t unique_visitors = 0;  // the sum over the dates
  int64_t clients = 0;          // distinct clients, bots' too
  int64_t bytes = 0;
};

// A status code and the records of every kind that have it.
struct StatusRow {
  int code = 0;
  int64_t records = 0;
};

struct FiguresSummary {
  // The earliest and latest record by moment, in ISO 8601 with that
  // record's own offset ("2026-12-01T08:00:00+01:00"); empty when no record
  // has a readable time.
  std::string first_time;
  std::string last_time;
  FigureTotals totals;
  std::vector<DateFigures> dates;  // every date with a record, ascending
  std::array<int64_t, 24> views_by_hour{};  // by the hour as written
  std::vector<StatusRow> status;  // commonest first, at most kFigureListRows
  int64_t status_more = 0;
  FigureList not_found;        // people's 404s by path
  FigureList server_errors;    // people's 5xx by path
  FigureList pages;            // views by path
  FigureList referrers;        // people's requests by referring host
  FigureList browsers;         // unique visitors by browser family
  FigureList systems;          // unique visitors by operating-system family
  FigureList bots;             // requests by crawler pattern
  std::vector<HostRow> hosts;  // by requests; empty when the log names none
  int64_t hosts_more = 0;
};

}  // namespace la::figures
