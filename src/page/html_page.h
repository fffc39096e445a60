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
// status: 0 when the page is written; 1 after one line on `run.errors` when
// a log is no valid log (as the "file" command judges), cannot be opened or
// read to its end, or shrinks or is replaced while it is read, or when the
// page cannot be written. A page file is then neither created nor changed.
// REQUIRES: run.logs is not empty.
int WriteHtmlPage(const HtmlPageRun& run);

}  // namespace la
