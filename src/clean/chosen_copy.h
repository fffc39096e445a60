// The clean's copy of a log when options choose its records: the lines of
// the chosen records that are no crawler's lines (see crawler_lines.h), and
// the lines the log's format writes besides its records (a W3C log's
// directives, which the copy needs to be read), byte for byte. Each line is
// judged alone (scanner/line_records.h), a line at a time: a plain pass,
// for the copies of a part of a log.
#pragma once

#include "clean/identity_matcher.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "formats/log_format.h"
#include "state/program_state.h"

namespace la {

// CopyWithoutCrawlers (crawler_copy.h) for a state with a Chooser: copies
// only the lines that state.Chooser chooses the record of, and the format's
// own lines, of those that are no crawler's lines by `matcher`.
// REQUIRES: as CopyWithoutCrawlers; state.Chooser is set.
void CopyChosenWithoutCrawlers(ProgramState& state, InputFile& log,
                               OutputFile& copy, const IdentityMatcher& matcher,
                               formats::LogFormat format);

}  // namespace la
