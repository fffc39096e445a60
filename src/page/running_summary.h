// The page's figures of a log that is still being read: while the log is
// followed, the tally goes on after each page, so its summary must leave the
// tally as it was.
#pragma once

#include "page/page_summary.h"
#include "state/program_state.h"

namespace la {

// The summary SummarizePageTally would give if the scan ended here, leaving
// the tally able to go on: the run of page requests still open is shown but
// not closed, and the lines skipped are not counted twice.
// REQUIRES: PreparePageTally was called, and no scan is under way.
PageSummary SummarizeRunningPageTally(ProgramState& state);

}  // namespace la
