// The report command: groups page requests into visitors, sorts them by pages
// viewed and writes "report.txt" with a chart of visitors per day of month.
#pragma once

#include "state/program_state.h"

namespace la {

// Runs the visitor report over the selected log.
// REQUIRES: a log is selected; QueryText is "report".
void RunReport(ProgramState& state);

}  // namespace la
