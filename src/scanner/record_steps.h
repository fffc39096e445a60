// Internal to the scanner: the steps of a record that the per-byte parser
// (ParseLogChar) and the run-at-a-time feeder share, so that both make the
// same fields from the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "state/program_state.h"

namespace la::scanner_internal {

// What a block of the anonymised format begins with.
inline constexpr std::string_view kAnonMarker = "anon-";

// Replaces every '-' in `text` by '.'.
void ReplaceDashesWithDots(std::string& text);

// Empties the four record fields (state 0).
void ClearRecordFields(ProgramState& state);

// The first-token decision of state 3, for the format AnonymisedFormat says:
// sets RecordAddress and RecordHost from the collected token.
void DecideFirstToken(ProgramState& state);

// The first-token decision of the plain format for a whole token collected
// at once: sets RecordAddress or RecordHost from `token` as DecideFirstToken
// does once the token is in RecordHost.
// REQUIRES: RecordAddress and RecordHost are empty; the token is at most
// kMaxFieldBytes long.
void DecidePlainToken(ProgramState& state, std::string_view token);

}  // namespace la::scanner_internal
