// The command shell: the command loop, the banner and help screens, and the
// selection of the log file.
#pragma once

#include <string>
#include <vector>

#include "logset/log_verdict.h"
#include "state/program_state.h"

namespace la {

// The prompt shown under "Search for :-".
inline constexpr char kPrompt[] =
    "ip or user or /item (file/clean/report/help/exit) ";

// Runs commands until the program ends (ProgramEnd is thrown by "exit", by
// the key "x" of an item search or a clean scan, or at the end of input).
// Each pass resets the per-command state, redraws the screen, reads a line
// at the prompt and runs the command its first field names. With
// `start_logs` the first pass runs "file" on those names as if "file" and the
// names had been typed at the prompt (see SelectGivenLogFiles); each name is
// taken whole, not as a typed line's first field, since it comes from the
// command line.
[[noreturn]] void CommandLoop(ProgramState& state,
                              const std::vector<std::string>& start_logs = {});

// Clears the screen in yellow on black and draws the title box with the
// version, then a blank row; leaves the cursor at the start of row 7.
void ShowBanner(ProgramState& state);

// Draws the help box in light red under the prompt and waits for a key.
void ShowHelp(ProgramState& state);

// The "file" command: asks for a log file name, checks that it names a
// readable, non-empty regular file whose first 80 bytes read without an
// error, selects it, and warns when those bytes lack the " - - " of an
// access-log line. Opens the file only to read.
void SelectLogFile(ProgramState& state);

// The "file" command with the names given instead of typed: shows them at
// the prompt as if they had been typed, then checks and selects one with the
// messages of SelectLogFile. Several are checked each as SelectLogFile checks
// one and selected together as a log set (logset/log_set.h), whose
// CurrentFile is LogSetName: the first one that is no usable log gives
// "--- File Name Invalid ---" with its name on the line below, and leaves no
// log selected; those that lack the " - - " get one warning, with up to five
// of their names on the line below ("and 3 more" for the rest), and one
// pause. A file named twice, also through a link, is one file.
// REQUIRES: `names` is not empty.
void SelectGivenLogFiles(ProgramState& state,
                         const std::vector<std::string>& names);

}  // namespace la
