// The report command: groups consecutive page requests into visitors, sorts
// them by pages viewed and writes "report.txt" with a chart of visitors per
// day of the month.
//
// A visitor is a run of page records (HtmFlag set) in which every record has
// the host or the address of the run's first record; consecutive records with
// the same path count as one page. Each finished visitor gets a console line
// at once and a compact entry in VisitorEntries (its host and address bytes in
// VisitorTexts). After the scan the entries are sorted; TextTable holds the
// two header lines, then (from index 3) the chart and the total, and
// "report.txt" is written in one go: header, entries, the rest of TextTable.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/program_state.h"

namespace la {

// The name of the report file, in the current directory.
inline constexpr char kReportFileName[] = "report.txt";

// Runs the visitor report over the selected log: scans it, prints a line per
// visitor and the total, writes "report.txt" through a temporary file (never
// over the selected log itself), prints the completion line in bright white
// or a status line saying why the file was not written, and waits for a key.
// Leaves the report's other lines in TextTable, VisitCount and DayCounts;
// the visitor entries are released once the file is written. A log that
// cannot be opened gets the scanner's status line and nothing else. When
// reading the log fails, or it shrinks or is replaced during the scan, a
// status line says so (pause 3000 ms) and the report ends there: report.txt
// stays as it was, and neither the total nor the completion line is shown.
// REQUIRES: a log is selected; VisitCount, ParseState
// and AnonymisedFormat are 0.
void RunReport(ProgramState& state);

// Prepares the visitor tally for a scan with TallyVisitorRecord: no visitor
// pending, no entries, DayCounts zero. VisitCount is left to the caller.
void PrepareVisitorTally(ProgramState& state);

// Ends the visitor tally after the scan: writes the pending visitor's entry
// and sorts VisitorEntries by page count, largest first.
// REQUIRES: the tally was prepared and the scan has ended.
void FinishVisitorTally(ProgramState& state);

// The visitor tally of a record, which shows nothing. Ignores records that
// are not pages; continues the pending visitor when ContinuesVisitor,
// counting a page change when the path differs from the visitor's latest
// page; otherwise finishes the pending visitor (StoreVisitorEntry) and begins
// a new one, counting it in VisitCount and its day (from RecordTime) in
// DayCounts.
// REQUIRES: the tally was prepared (PrepareVisitorTally).
void TallyVisitorRecord(ProgramState& state);

// TallyVisitorRecord of a page view whose fields are given here rather than
// in the state's RecordAddress, RecordHost, RecordTime and RecordPath (which
// it leaves as they are): the same tally, without copying the fields first.
void TallyVisitorTexts(ProgramState& state, std::string_view address,
                       std::string_view host, std::string_view time,
                       std::string_view path);

// Whether the record, a page, belongs to the pending visitor: its host or
// address (non-empty) equals the visitor's first one.
bool ContinuesVisitor(const ProgramState& state);

// The record action of the report: TallyVisitorRecord, after showing the
// console line of the visitor a page record finishes (ShowVisitorLine) and
// making the new visitor's VisitorLine.
// REQUIRES: the tally was prepared by RunReport.
void ReportVisitorRecord(ProgramState& state);

// The filter of TallyVisitorRecord (see ProgramState::Filter): whether the
// record is of a page. The tally does nothing with any other record.
bool IsPageRecord(const ProgramState& command, const ProgramState& record);

// Prints the pending visitor's console line: its page count, the spacing to
// the next print zone, then VisitorLine.
// REQUIRES: a visitor is pending (VisitorPages is 0 or more).
void ShowVisitorLine(ProgramState& state);

// Finishes the pending visitor: appends its entry (page count, LastHost,
// LastAddress) to VisitorEntries.
// REQUIRES: a visitor is pending (VisitorPages is 0 or more).
void StoreVisitorEntry(ProgramState& state);

// The visitor's text: `host` padded with spaces to 30 characters, then
// `address`. A host longer than 30 characters is followed by one space, so
// that host and address stay apart.
std::string MakeVisitorLine(std::string_view host, std::string_view address);
// Appends the visitor line of `host` and `address` to `line`.
void AppendVisitorLine(std::string& line, std::string_view host,
                       std::string_view address);

// The host and address of a visitor entry, as its first page record had
// them; views into state.VisitorTexts.
struct VisitorFields {
  std::string_view host;
  std::string_view address;
};
VisitorFields FieldsOfVisitor(const ProgramState& state,
                              const VisitorEntry& entry);

// Appends the text of a visitor entry as "report.txt" holds it to `text`:
// " (", the page count in the plain form, ") ", a tab, then the visitor line.
void AppendVisitorEntryText(const ProgramState& state,
                            const VisitorEntry& entry, std::string& text);

// The day of the month a record's time begins with: the number at the start
// of its first two bytes (leading spaces skipped, an optional sign, digits),
// 0 when there are no digits. Only 1 to 31 are days.
int64_t DayOfTime(std::string_view time);

// The chart row for `height` (1 to 50): a 6-character label, then "* " for
// every day 1 to 31 with at least `height` visitors and two spaces otherwise.
std::string ChartRow(const std::array<int64_t, 32>& day_counts, int64_t height);

// Sorts VisitorEntries by page count, largest first; equal counts keep their
// order. O(N) for the small counts of real logs.
void SortVisitorEntries(ProgramState& state);

// Gives back the memory of the visitor entries and their texts, which it
// empties.
void ReleaseVisitorTally(ProgramState& state);

}  // namespace la
