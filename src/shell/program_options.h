// The command line: an optional log to start with, or a request for the
// usage or the version. Options are recognised anywhere before "--"; every
// other argument, and every argument after "--", is a log name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace la {

struct ProgramOptions {
  enum Action {
    kRun,         // start the command loop, with `log` selected when given
    kHelp,        // print the usage to standard output, exit 0
    kVersion,     // print the name and version to standard output, exit 0
    kUsageError,  // print `error` and the usage to standard error, exit 2
    kHtmlPage,    // write the HTML page of `log` to `page_file`, then exit
  };
  Action action = kRun;
  std::optional<std::string> log;
  std::string page_file;  // kHtmlPage: the page's file, "-" for stdout
  std::string error;      // kUsageError: one line, without a line end
};

// Reads the arguments after the program name. An unknown option, a lone "-"
// before "--", a second log name, --html without its FILE and --html without
// a log are usage errors; otherwise the first of --help and --version wins
// over running and over --html.
ProgramOptions ParseCommandLine(const std::vector<std::string_view>& args);

// The usage: how to start the program, the commands at its prompt and the
// files it writes. Ends with a line end.
std::string UsageText();

// "log-analyser " and the version, with a line end.
std::string VersionLine();

}  // namespace la
