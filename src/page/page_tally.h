// What the HTML page counts while the log is read: a record action that
// runs the report's own visitor tally (so the visitors and their order are
// the report's) and counts records, page views, dates, hours, pages and
// robots requesters beside it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "page/page_writer.h"
#include "page/progress.h"
#include "state/program_state.h"

namespace la {

// Hashes strings and string views alike, so that a lookup by view copies
// nothing.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using TextCounts =
    std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>>;

// A record's time as written, "17/May/2015:10:05:03 +0000", read as a date
// and a time of day; the offset is ignored.
struct LogTime {
  int32_t day = 0;     // days since 1 January 1970
  int32_t second = 0;  // of the day
};

// Reads the date and time at the start of `time`: DD/Mon/YYYY:HH:MM:SS.
// False when it is no such date (31/Feb, a month name in other case, ...).
bool ReadLogTime(std::string_view time, LogTime& read);

struct PageTally {
  int64_t records = 0;
  int64_t page_views = 0;
  int64_t undated_records = 0;
  int64_t undated_visitors = 0;
  // Earliest and latest record, by date and time as written.
  bool any_time = false;
  LogTime earliest, latest;
  std::string earliest_text, latest_text;
  std::map<int32_t, int64_t> visitors_by_day;
  std::array<int64_t, 24> views_by_hour{};
  // Each distinct first token, as its address and host parts.
  std::unordered_set<std::string, TextHash, std::equal_to<>> first_tokens;
  std::string last_token;  // the previous record's, to skip repeated lookups
  TextCounts page_views_by_path;
  TextCounts robots_by_requester;
  // The progress line, when one is shown, and the bytes of the logs read
  // before the one being read.
  ProgressMeter* progress = nullptr;
  int64_t bytes_before = 0;
};

// Prepares `state` for a scan with TallyPageRecord: a new PageTally and the
// report's visitor tally, as the report prepares it.
void PreparePageTally(ProgramState& state);

// The record action of the page: the report's TallyVisitorRecord, and the
// page's own counts.
// REQUIRES: PreparePageTally was called.
void TallyPageRecord(ProgramState& state);

// Ends the tally after a complete scan and gathers the page's figures; the
// names, the time the page was made and the program are left to the caller.
// REQUIRES: the scan with TallyPageRecord has ended.
PageSummary SummarizePageTally(ProgramState& state);

}  // namespace la
