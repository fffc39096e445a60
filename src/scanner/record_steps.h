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

// Whether `text` has a byte greater than '9': letters, ':', '_' and every
// byte from 128 up (a host name rather than a numeric address).
bool HasByteAboveNine(std::string_view text);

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

// Empties RecordFields and RecordRest at the start of a record, for a
// command that reads every field (FullRecords).
void ClearRecordDetails(ProgramState& state);

// Sets RecordFields.method from the bytes collected in RecordRest between
// the time and the path, and empties RecordRest for the rest of the line.
void TakeMethod(ProgramState& state);

// Sets RecordFields' protocol, status, size, referrer and agent from the
// rest of the line collected in RecordRest (see formats/record_rest.h).
void TakeRest(ProgramState& state);

// TakeRest for a rest of the line that lies in the bytes `rest` whole.
// REQUIRES: RecordRest is empty; `rest` is at most kMaxFieldBytes long.
void TakeRestOf(ProgramState& state, std::string_view rest);

}  // namespace la::scanner_internal
