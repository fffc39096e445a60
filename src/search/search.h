// The search command: lists the visits of a visitor (an address search) or
// the visitors of an item (a search beginning with "/") on the console and in
// "stout.txt".
#pragma once

#include "state/program_state.h"

namespace la {

// Runs the search for QueryText over the selected log.
// REQUIRES: a log is selected; QueryText is not empty and no command word.
void RunSearch(ProgramState& state);

}  // namespace la
