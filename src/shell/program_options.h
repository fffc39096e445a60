// The command line: the logs to start with (none, one, or several read as one
// log set), the files of a run without the console (the HTML page, the JSON
// document), or a request for the usage or the version. Options are recognised
// anywhere before "--"; every other argument, and every argument after "--", is
// a log name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "select/record_chooser.h"

namespace la {
namespace logformat {
struct GivenFormat;
}

struct ProgramOptions {
  enum Action {
    kRun,         // start the command loop, with `logs` selected when given
    kHelp,        // print the usage to standard output, exit 0
    kVersion,     // print the name and version to standard output, exit 0
    kUsageError,  // print `error` and the usage to standard error, exit 2
    // Write the HTML page of `logs` to `page_file` and/or their JSON
    // document to `json_file`, then exit.
    kPageRun,
    // A FORMAT of --log-format or --log-format-from that cannot be read:
    // print `error` alone to standard error, exit 2.
    kFormatError,
  };
  Action action = kRun;
  std::vector<std::string> logs;
  // kPageRun: the page's and the JSON document's files, "-" for standard
  // output; empty when not asked for.
  std::string page_file;
  std::string json_file;
  std::string error;  // kUsageError: one line, without a line end

  // --- --log-format FORMAT, --log-format-from CONFIG[:NAME] ---
  // The format every log is read in instead of the one recognised; null when
  // neither is given (the last given counts).
  std::shared_ptr<const logformat::GivenFormat> log_format;
  // kRun and kPageRun: the options that choose the records, and their
  // chooser; null when none was given.
  select::SelectionOptions selection;
  std::shared_ptr<select::RecordChooser> chooser;
  // --follow[=N]: kPageRun keeps its files up to date as the log grows, at
  // most every N seconds (10 when N is not given); 0 when not given.
  int follow_seconds = 0;
};

// Reads the arguments after the program name. A lone "-" is a log name
// (standard input, which only --html and --json read). An unknown option,
// --html or --json without its FILE or without a log, and
// --html and --json given the same FILE (both "-" among them) are usage
// errors; otherwise the first of --help and --version wins over running and
// over --html and --json. Given twice, --html (or --json) takes the last
// FILE. --follow[=N] without --html or --json, or with an N that is no
// whole number of seconds from 1 to 86400, is a usage error too.
// --since, --until, --exclude and --host take the next argument, --no-bots
// none; any of them without its argument, or one the chooser cannot use (a
// WHEN, a CLIENTS entry, an @FILE that cannot be read, a NAME), is a usage
// error. Given twice, --since, --until and --host take the last; every
// --exclude's list counts. Spans (--since 7d) count back from `now`,
// seconds since 1970 UTC.
ProgramOptions ParseCommandLine(const std::vector<std::string_view>& args,
                                int64_t now);
ProgramOptions ParseCommandLine(const std::vector<std::string_view>& args);

// The usage: how to start the program, the commands at its prompt and the
// files it writes. Ends with a line end.
std::string UsageText();

// "log-analyser " and the version, with a line end.
std::string VersionLine();

}  // namespace la
