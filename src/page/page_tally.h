// What the HTML page counts while the log is read: a record action that
// runs the report's own visitor tally (so the visitors and their order are
// the report's) and hands every record, with all its fields, to worker
// threads that count records, page views, dates, hours, pages and robots
// requesters beside it, and the people-and-bots figures.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "figure_shards/figure_shards.h"
#include "page/page_summary.h"
#include "page/progress.h"
#include "state/program_state.h"

namespace la {

struct PageTally {
  // The page's own counts and the people-and-bots figures, made on worker
  // threads from the records handed on to them (in shards by client; see
  // page_tally.cpp for the page's counts), the figures' agents classified
  // there too.
  std::unique_ptr<figure_shards::FigureShards> figures;
  std::string client;            // a client of both parts, built for its record
  figures::FigureRecord record;  // the fields handed on, of the last record
  // The progress line, when one is shown.
  ProgressMeter* progress = nullptr;
};

// Prepares `state` for a scan with TallyPageRecord: a new PageTally, its
// records counted in `shards` shards, and the report's visitor tally, as
// the report prepares it; the scan is to read every field of the records
// (FullRecords). The figures are the same whatever the number of shards.
// REQUIRES: shards > 0.
void PreparePageTally(ProgramState& state,
                      size_t shards = figure_shards::DefaultShards());

// The record action of the page: the report's TallyVisitorRecord, and the
// page's own counts.
// REQUIRES: PreparePageTally was called.
void TallyPageRecord(ProgramState& state);

// Ends the tally after a complete scan and gathers the page's figures; the
// names, the time the page was made and the program are left to the caller.
// REQUIRES: the scan with TallyPageRecord has ended.
PageSummary SummarizePageTally(ProgramState& state);

}  // namespace la
