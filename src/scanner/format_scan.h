// Internal to the scanner: the scan of a log in a format other than the
// native one (see formats/log_format.h).
#pragma once

#include <functional>
#include <memory>

#include "formats/log_format.h"
#include "scanner/scanner.h"

namespace la::scanner_internal {

// ScanLogFile for a log in `format`: reads the open log line by line with
// that format's reader and hands the record of each line that is one to
// state.Action, as the record parser hands on the record of the equivalent
// common-format line (its first token decided as a plain one, its path
// classified; where state.FullRecords is set, RecordFields filled from the
// reader's fields, or for a wrapped common-format line from the parser's
// and the wrapper's). The format's own lines are passed over; lines not in it
// are counted in LinesNotInFormat under the format's name. Where state.Filter
// is set, a record it turns away right after another one it turned away may be
// left out, as the native scan leaves such records out. A line longer than
// formats::kMaxLineBytes is read as its first kMaxLineBytes bytes; a last
// line without a line feed is not read. Sets FileLength and BytesFed and calls
// `between_reads` as ScanLogFile does.
// REQUIRES: as ScanLogFile; `format` is not the native one.
[[nodiscard]] bool ScanFormattedLog(ProgramState& state,
                                    formats::LogFormat format,
                                    ReadAction between_reads);

// Makes a reader of a log's lines, for each thread that reads them.
using ReaderFactory = std::function<std::unique_ptr<formats::LineReader>()>;

// ScanFormattedLog for a log in the format of `entry` (whose make_reader is
// not used) read by the readers `make_reader` makes: a format string's.
[[nodiscard]] bool ScanFormattedLog(ProgramState& state,
                                    const formats::FormatEntry& entry,
                                    const ReaderFactory& make_reader,
                                    ReadAction between_reads);

}  // namespace la::scanner_internal
