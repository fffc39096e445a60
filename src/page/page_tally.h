// What the HTML page counts while the log is read: a record action that
// runs the report's own visitor tally (so the visitors and their order are
// the report's) and counts records, page views, dates, hours, pages and
// robots requesters beside it; and hands every record, with all its fields
// and what its user agent is, to the people-and-bots figures' tally.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "figure_shards/figure_shards.h"
#include "page/hash_set.h"
#include "page/page_summary.h"
#include "page/progress.h"
#include "page/text_counts.h"
#include "state/program_state.h"

namespace la {

struct PageTally {
  int64_t records = 0;
  int64_t page_views = 0;
  int64_t undated_records = 0;
  int64_t undated_visitors = 0;
  // Earliest and latest record, by date and time as written.
  bool any_time = false;
  calendar::LogTime earliest, latest;
  std::string earliest_text, latest_text;
  std::map<int32_t, int64_t> visitors_by_day;
  std::array<int64_t, 24> views_by_hour{};
  // The hashes of the distinct first tokens (address and host part), and
  // the previous record's hash, to skip a record of the same token.
  HashSet first_tokens;
  uint64_t last_token = 0;
  bool any_token = false;
  // The previous dated record's date as written ("17/May/2015") and as days.
  std::string last_date_text;
  int32_t last_date = 0;
  TextCounts page_views_by_path;
  TextCounts robots_by_requester;
  // The people-and-bots figures, tallied on worker threads, which also
  // classify the records' agents.
  std::unique_ptr<figure_shards::FigureShards> figures =
      std::make_unique<figure_shards::FigureShards>();
  std::string client;  // a client of both parts, built for its record
  // The progress line, when one is shown.
  ProgressMeter* progress = nullptr;
};

// Prepares `state` for a scan with TallyPageRecord: a new PageTally and the
// report's visitor tally, as the report prepares it; the scan is to read
// every field of the records (FullRecords).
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
