#include "shell/program_options.h"

#include "state/program_version.h"

namespace la {
namespace {

struct Option {
  std::string_view name;
  ProgramOptions::Action action;
  bool takes_file = false;  // the next argument is its FILE
};
constexpr Option kOptions[] = {
    {"--help", ProgramOptions::kHelp},
    {"-h", ProgramOptions::kHelp},
    {"--version", ProgramOptions::kVersion},
    {"--html", ProgramOptions::kHtmlPage, true},
};

constexpr char kUsage[] =
    "Usage: log-analyser [LOG...]\n"
    "       log-analyser -- LOG...  (LOGs whose names begin with '-')\n"
    "       log-analyser --html FILE LOG...\n"
    "       log-analyser -h | --help | --version\n"
    "\n"
    "Lists the visits and visitors of a web access log: common or combined\n"
    "format, plain, gzip or zstd, or another server's format (vhost_combined,\n"
    "syslog-wrapped, W3C extended, Caddy JSON). Starts with LOG selected, as\n"
    "the command \"file\" would, then reads commands at its prompt:\n"
    "  part of an address or host name  the visits of the matching visitors\n"
    "  /path                            the visitors of matching items\n"
    "  report    visitors by pages viewed, and visitors per day of the month\n"
    "  clean     a copy of the log without the lines of web crawlers\n"
    "  file      select another log\n"
    "  help      the help box;  exit  leave\n"
    "\n"
    "Several LOGs (rotated logs such as access.log*, plain or compressed) are\n"
    "read as one log: oldest first by the time of their first record, then\n"
    "by their rotation number or date.\n"
    "\n"
    "Writes in the current folder: stout.txt (search results), report.txt\n"
    "(the report) and the cleaned copy under the name typed for it.\n"
    "When standard output is not a terminal it writes only the text, and does\n"
    "not pause; standard input may then be a script of the lines to type.\n"
    "\n"
    "--html FILE  write the report of the LOGs as one HTML page to FILE "
    "(\"-\":\n"
    "             standard output) and exit, without screens or keys: totals,\n"
    "             visitors per date, page views per hour and the top lists.\n"
    "             FILE appears only when complete. Progress goes to standard\n"
    "             error when it is a terminal. Exit status 0 when written, 1\n"
    "             (one line on standard error) when a LOG is invalid or fails\n"
    "             or FILE cannot be written, 2 when no LOG is given.\n";

}  // namespace

ProgramOptions ParseCommandLine(const std::vector<std::string_view>& args) {
  ProgramOptions options;
  std::optional<ProgramOptions::Action> request;
  bool names_only = false;
  bool page = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool option = !names_only && arg.size() > 1 && arg[0] == '-';
    if (!names_only && arg == "--") {
      names_only = true;
    } else if (option || (!names_only && arg == "-")) {
      const Option* found = nullptr;
      for (const Option& candidate : kOptions) {
        if (arg == candidate.name) found = &candidate;
      }
      if (found == nullptr) {
        options.action = ProgramOptions::kUsageError;
        options.error = "unknown option '" + std::string(arg) + "'";
        return options;
      }
      if (found->takes_file) {
        if (i + 1 == args.size()) {
          options.action = ProgramOptions::kUsageError;
          options.error = std::string(arg) + " needs a FILE";
          return options;
        }
        options.page_file = std::string(args[++i]);
        page = true;
      } else if (!request) {
        request = found->action;
      }
    } else {
      options.logs.emplace_back(arg);
    }
  }
  if (request) {
    options.action = *request;
  } else if (page) {
    if (options.logs.empty()) {
      options.action = ProgramOptions::kUsageError;
      options.error = "--html needs a LOG";
      return options;
    }
    options.action = ProgramOptions::kHtmlPage;
  }
  return options;
}

std::string UsageText() { return kUsage; }

std::string VersionLine() {
  return std::string("log-analyser ") + kProgramVersion + "\n";
}

}  // namespace la
