// The log scanner: reads the selected log, turns its bytes into records of
// four fields (address, host, time, path), classifies each record's path and
// hands every complete record to the running command's record action.
//
// The record parser is a byte-driven state machine; its states:
//   0  start of a record        10 skip the "anon-" prefix
//   1  anonymised address part   2 first token / host part
//   3  first token complete      4 wait for "["
//   5  time                      6 wait for "/"
//   7  path                      8 path complete
//   9  rest of the line        100 dispatch (at the line feed)
// A line feed ends a record only in state 9; elsewhere it is an ordinary byte,
// so a line that lacks a delimiter merges with the lines after it.
//
// A command that reads every field of a record sets FullRecords: the parser
// then also keeps the bytes it passes over in state 6 (the method is the
// first word after their first '"') and those of state 9 (the rest of the
// line that ends the record: protocol, status, size, referrer and agent),
// and fills RecordFields before it hands the record on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/log_format.h"
#include "state/program_state.h"

namespace la {

// What the scan searches the log's bytes with. kPortable keeps to plain
// C++ (memchr and byte loops), which every processor runs; kSse2 searches
// sixteen bytes at a time; kAvx512 also takes each record's head from masks
// of its first bytes. kBest: the best this build and processor offer. The
// choice is for tests and benchmarks; the records are the same with each.
enum class ScanInstructions { kBest, kPortable, kSse2, kAvx512 };

// Opens the log CurrentFile as the command's input (LogFile(state)). When it
// cannot be opened, returns false with state.LogFailure set to the status
// line for the command to show, "Cannot open NAME: why".
bool OpenLogFile(ProgramState& state);

// An action the scan calls between two reads of the log.
using ReadAction = void (*)(ProgramState&);

// Feeds every byte of the open log, in file order, to the record parser, up
// to the length measured when the scan begins (FileLength); bytes a growing
// log gains meanwhile are left for the next command. A compressed log is
// read to the end of its data, and FileLength becomes the number of
// decompressed bytes. Returns true when the
// whole log was read. When reading fails, or the log shrinks or is replaced
// during the scan, the scan stops after the bytes read before and returns
// false; LogFile(state).FailureText() then says why, for the command to show.
// `between_reads`, when given, is called after every piece of the log the
// scan reads and feeds (at most 1 MB) while more is to come, whether a
// record ended in it or not.
// A log that its first lines show to be in another server's format (see
// formats/recognise.h) is read by that format's reader instead (see
// format_scan.h). With state.ForcedFormat set, every log is read in that
// format instead, without recognition.
// Where state.FullRecords is set, every record handed on has RecordFields
// filled, whatever the format; the native format is then parsed with the
// portable searches.
// An action that throws (ProgramEnd) ends the scan: any second thread it
// reads on is stopped and joined before the exception leaves, so the caller
// may then close the log. Record actions must not close it themselves.
// REQUIRES: LogFile(state) is open at its first byte, state.Action is set,
// ParseState and AnonymisedFormat are 0; `instructions` is kBest or one the
// build and processor offer.
[[nodiscard]] bool ScanLogFile(
    ProgramState& state, ReadAction between_reads = nullptr,
    ScanInstructions instructions = ScanInstructions::kBest);

// Scans as ScanLogFile does a log whose head recognition made `format` of
// (formats/recognise.h), without reading the head again.
// With state.ForcedFormat set, `format` is not used.
// REQUIRES: as ScanLogFile; `format` is what RecogniseLog gives for the log.
[[nodiscard]] bool ScanRecognisedLog(
    ProgramState& state, std::optional<formats::LogFormat> format,
    ReadAction between_reads = nullptr,
    ScanInstructions instructions = ScanInstructions::kBest);

// The lines that say, one for each format, how many lines not in the log's
// format the command's scans skipped (LinesNotInFormat); none when they
// skipped none, as for every log in the native format. Where a Chooser is
// set, then a line with the records left out (RecordsLeftOut), and when a
// virtual host was asked for and no record was chosen, a line that says so.
std::vector<std::string> SkippedLinesText(const ProgramState& state);

// Feeds the bytes of BlockText to ParseLogChar, after the anonymised-format
// test on its first five bytes.
void FeedBlock(ProgramState& state);

// The ParseState of a complete record while it is handed to state.Action;
// the parser's states of a record's parts are 0 to 9.
inline constexpr int kRecordComplete = 100;

// Handles one byte, CurrentChar, in the current ParseState.
void ParseLogChar(ProgramState& state);

// Completes a path that ends in "/" with "index.html" and sets the four
// classification flags from RecordPath.
void ClassifyRequest(ProgramState& state);

// Hands the complete record to state.Action, then resets ParseState to 0.
// Where state.Chooser is set, a record it does not choose is counted in
// RecordsLeftOut instead, and not handed on.
void DispatchRecord(ProgramState& state);

// Whether state.Chooser chooses the record: counts it in RecordsLeftOut when
// not, sets AnyChosen when it does. REQUIRES: state.Chooser is set.
bool ChooseRecord(ProgramState& state);

// DispatchRecord for a record already chosen (on another thread, by a
// chooser of the same records).
void DispatchChosenRecord(ProgramState& state);

}  // namespace la
