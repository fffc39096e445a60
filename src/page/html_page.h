// The run that writes the HTML page: reads the logs once, without a screen
// or a keyboard, and writes the page to a file that appears only once it is
// complete, or to standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace la {

// Where the page goes when it is not written to a file.
inline constexpr char kStandardOutputName[] = "-";

struct HtmlPageRun {
  std::string page_file;          // "-": standard output
  std::vector<std::string> logs;  // at least one
  // Where the one-line errors and, on a terminal, the progress go.
  std::FILE* errors = stderr;
};

// Writes the page of `run.logs` to `run.page_file` and returns the exit
// status: 0 when the page is written, after which each log that the "file"
// command warns has an invalid format gets a line on `run.errors`; 1 after
// one line on `run.errors` when a log is no valid log (as the "file" command
// judges), or no log at all (none of the lines its format is recognised from
// has a log line's shape: formats/log_shape.h), cannot be opened or read to
// its end, or shrinks or is replaced while it is read, or when the page
// cannot be written. A page file is then neither created nor changed.
// REQUIRES: run.logs is not empty.
int WriteHtmlPage(const HtmlPageRun& run);

}  // namespace la
