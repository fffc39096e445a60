// The clean command: finds the web crawlers of the selected log (the clients
// that requested a "robots" path) and writes a copy of the log without their
// lines, which then becomes the selected log.
#pragma once

#include "state/program_state.h"

namespace la {

// Runs the clean command over the selected log.
// REQUIRES: a log is selected; QueryText is "clean".
void RunClean(ProgramState& state);

}  // namespace la
