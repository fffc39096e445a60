// The search command: lists the visits of a visitor (an address search) or
// the visitors of an item (a search beginning with "/") on the console and in
// "stout.txt".
//
// An address search groups the records whose address or host contains the
// term into visits: a run of consecutive matching records that begins with a
// content record (a page, a text file or a media file) and ends at the first
// record that does not match, or at the end of the log. An item search lists
// one line per request for the item, leaving out a visitor who repeats the
// last listed line's visitor.
#pragma once

#include <memory>

#include "files/output_file.h"
#include "state/program_state.h"

namespace la {

// The results file, in the current directory.
inline constexpr char kResultsFileName[] = "stout.txt";

// The file a search writes its results to (ProgramState::Results), made
// closed on first use: the record actions' writes to a closed file are
// dropped.
inline OutputFile& ResultsFile(ProgramState& state) {
  if (!state.Results) state.Results = std::make_shared<OutputFile>();
  return *state.Results;
}

// Runs the search for QueryText over the selected log: lists the matches on
// the console and in "stout.txt", then the totals and "*** File Complete ***",
// and waits for one key. When the log cannot be opened it shows why and
// returns. When "stout.txt" cannot be written, or is the selected log itself
// (which is then left untouched), the console listing is the same and a
// status line says the results were not saved. When reading the log fails,
// or it shrinks or is replaced during the scan, the search stops there: what
// was listed stays, a status line says why (pause 3000 ms), no totals and no
// closing line follow, and the final key wait comes as usual. Leaves the
// console yellow.
// REQUIRES: a log is selected; QueryText is not empty and no command word.
void RunSearch(ProgramState& state);

// The record action of an address search: opens, extends or closes a visit
// for the record at hand and writes its time and path lines.
// REQUIRES: a scan of RunSearch is running (ResultsFile, LastPath, VisitOpen
// and VisitCount are set up by it).
void MatchAddressRecord(ProgramState& state);

// The filters of the two actions (see ProgramState::Filter): whether the
// record's address or host holds the search term, and whether its path holds
// the item. A record either turns away only closes the open visit, or does
// nothing, besides setting the search's colour.
bool AddressMayMatch(const ProgramState& command, const ProgramState& record);
bool ItemMayMatch(const ProgramState& command, const ProgramState& record);

// Ends the open visit: an empty line on the console and in the file, a pause
// of 3000 ms, and one more in VisitCount. Leaves LastPath "" and VisitOpen 0.
void CloseVisit(ProgramState& state);

// The record action of an item search: lists the record's visitor when its
// path contains QueryText without the leading "/" (media files only when the
// term names a media kind) and the visitor differs from the last one listed.
// After each listed line pauses 1000 ms and takes one waiting key into
// PauseKey; the key "x" closes the results file and ends the program
// (status 0), and RunSearch closes the log once the scan has stopped.
// REQUIRES: a scan of RunSearch is running; QueryText begins with "/" and
// ItemText holds it without the "/" (RunSearch sets it before the scan).
void MatchItemRecord(ProgramState& state);

}  // namespace la
