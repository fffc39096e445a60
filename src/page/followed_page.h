// The page run that follows its log: once the log is read, the page and the
// document are written and then kept up to date as the newest file of the
// log, or the pipe, grows (follow/follow_log.h).
#pragma once

#include <functional>
#include <string>

#include "page/html_page.h"
#include "page/page_summary.h"
#include "state/program_state.h"

namespace la {

// Follows the log read into `state` for `run`, writing the files through
// `write_files` (which returns an empty text, or the line that says why it
// failed) with summaries whose pages reload every run.follow_seconds; a
// compressed newest file is refused with one line. Returns the exit status,
// as FollowLog does.
// REQUIRES: the log was read whole with the page's tally, LogFile(state)
// still open on its newest file (or on the pipe, ended where it would
// wait); run.follow_seconds > 0.
int FollowPage(ProgramState& state, const HtmlPageRun& run,
               const std::function<std::string(PageSummary)>& write_files);

}  // namespace la
