// The run that writes the HTML page and the JSON document: reads the logs
// once, without a screen or a keyboard, and writes the page, the document or
// both, each to a file that appears only once it is complete, or to standard
// output.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace la {
namespace logformat {
struct GivenFormat;
}  // namespace logformat
namespace select {
class RecordChooser;
}

// Where the page or the document goes when it is not written to a file.
inline constexpr char kStandardOutputName[] = "-";

struct HtmlPageRun {
  // "-": standard output; empty: not written. At least one is given, and
  // not both the same.
  std::string page_file;
  std::string json_file;
  std::vector<std::string> logs;  // at least one
  // The format every log is read in (--log-format); null: each log's
  // recognised one. A forced format makes no log invalid nor no log.
  std::shared_ptr<const logformat::GivenFormat> forced = nullptr;
  // The options that choose the records read; null: every record.
  std::shared_ptr<select::RecordChooser> chooser;
  // Where the one-line errors and, on a terminal, the progress go.
  std::FILE* errors = stderr;
  // --follow=N: once written, the files are kept up to date as the log
  // grows, at most every N seconds (page/followed_page.h); 0: not followed.
  int follow_seconds = 0;
};

// Writes the page of `run.logs` to `run.page_file` and their JSON document
// to `run.json_file` (those given), from one read of the logs, and returns
// the exit status: 0 when they are written, after which each log that the
// "file" command warns has an invalid format gets a line on `run.errors`; 1
// after one line on `run.errors` when a log is no valid log (as the "file"
// command judges), or no log at all (none of the lines its format is
// recognised from has a log line's shape: formats/log_shape.h), cannot be
// opened or read to its end, or shrinks or is replaced while it is read, or
// when an output cannot be written. The files are written in full before
// either takes its name; a file that fails is neither created nor changed,
// and neither is the other unless the failure came as the last one was
// named. Where run.chooser is set, only the records it chooses are read,
// the page and the document say which after the log's name, and when it
// asks for a virtual host that no record names, a line on `run.errors` says
// so after they are written (the status stays 0).
// With run.follow_seconds, the log is then followed (FollowPage), and the
// exit status is FollowPage's.
// REQUIRES: run.logs is not empty; run.page_file or run.json_file is not
// empty, and they differ.
int WriteHtmlPage(const HtmlPageRun& run);

}  // namespace la
