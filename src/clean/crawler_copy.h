// The clean's copy of the log without the lines of its crawlers: every
// complete line that is no crawler's line (see crawler_lines.h: one that
// holds no identity as a whole word, nor, in a format that escapes clients,
// a record whose decoded client holds one), byte for byte. The
// log is read ahead on a second thread (see read_ahead.h); a line too long
// to hold whole is written as it comes and cut back out of the copy when it
// turns out to hold an identity.
#pragma once

#include "clean/identity_matcher.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "formats/log_format.h"
#include "state/program_state.h"

namespace la {

// Copies the complete lines of `log`, a log in `format`, among its first
// state.FileLength bytes to `copy`, except the crawler's lines by the
// identities of `matcher`, and prints ">"
// for each line whose line feed is at a 1-based position that is a multiple
// of 1000 (CopyPosition follows the line feeds). The bytes after the last
// line feed are not copied. A log that fails or shrinks ends the copy early;
// `log` tells which (FinishPass).
// REQUIRES: `log` is open and at its start; `copy` is open for writing.
void CopyWithoutCrawlers(ProgramState& state, InputFile& log, OutputFile& copy,
                         const IdentityMatcher& matcher,
                         formats::LogFormat format);

}  // namespace la
