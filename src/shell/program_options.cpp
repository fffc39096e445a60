#include "shell/program_options.h"

#include <charconv>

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
    {"--html", ProgramOptions::kPageRun, true},
    {"--json", ProgramOptions::kPageRun, true},
};

constexpr char kUsage[] =
    "Usage: log-analyser [LOG...]\n"
    "       log-analyser -- LOG...  (LOGs whose names begin with '-')\n"
    "       log-analyser --html FILE [--json FILE] LOG...\n"
    "       log-analyser --json FILE LOG...\n"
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
    "A LOG of \"-\" (standard input), /dev/stdin or a FIFO is read once, as\n"
    "a stream, by --html and --json only, and must be the only LOG.\n"
    "\n"
    "Writes in the current folder: stout.txt (search results), report.txt\n"
    "(the report) and the cleaned copy under the name typed for it.\n"
    "When standard output is not a terminal it writes only the text, and does\n"
    "not pause; standard input may then be a script of the lines to type.\n"
    "\n"
    "--html FILE  write the figures of the LOGs as one HTML page to FILE "
    "(\"-\":\n"
    "             standard output) and exit, without screens or keys: totals,\n"
    "             figures per date and per hour, status codes, the top lists\n"
    "             (pages, not found, server errors, referring sites, "
    "browsers,\n"
    "             systems, bots, virtual hosts) and report.txt's visitors.\n"
    "             FILE appears only when complete. Progress goes to standard\n"
    "             error when it is a terminal. Exit status 0 when written, 1\n"
    "             (one line on standard error) when a LOG is invalid or fails\n"
    "             or FILE cannot be written, 2 when no LOG is given.\n"
    "--json FILE  write the same figures as one JSON document to FILE (\"-\":\n"
    "             standard output) and exit, as --html does: totals; per date\n"
    "             requests, views, visits, unique visitors and bytes; views\n"
    "             per hour; status codes; paths not found and with server\n"
    "             errors; pages; referring sites; browsers and systems; bots;\n"
    "             virtual hosts. With --html, the log is read once for both;\n"
    "             only one of the two may be \"-\". Its keys: the manual page\n"
    "             and json.md beside the README.\n"
    "--follow, --follow=N\n"
    "             with --html or --json: once the files are written, keep\n"
    "             reading what is appended to the newest LOG (or to a pipe,\n"
    "             until it ends) and write them again at most every N\n"
    "             seconds (10) when something was added; the page reloads\n"
    "             itself as often. Follows a rotation (the old file read to\n"
    "             its end, then the new one) and a truncation in place; a\n"
    "             compressed newest LOG is refused. SIGINT or SIGTERM ends\n"
    "             it with the files complete, exit status 0.\n"
    "\n"
    "People and bots: a request is a bot's when its user agent matches the\n"
    "crawler list crawler-user-agents 1.60.0 (MIT); browser and system\n"
    "families come from uap-core 0.18.0's regexes.yaml (Apache-2.0). Views\n"
    "are people's GET or POST requests with status 2xx or 304 of a path that\n"
    "is no style, script, image, font, medium, archive or data file; a visit\n"
    "is a client and agent's run of requests without a pause over 30 minutes;\n"
    "unique visitors are the client and agent pairs of each date.\n";

// --follow[=N]: the seconds between the updates of a followed log's files.
constexpr std::string_view kFollow = "--follow";
constexpr int kDefaultFollowSeconds = 10;
constexpr int kMostFollowSeconds = 86400;

// Reads `arg` when it is --follow or --follow=N into `seconds`; returns
// whether it is one, and sets `error` when its N is no number of seconds.
bool ReadFollowOption(std::string_view arg, int* seconds, std::string* error) {
  if (!arg.starts_with(kFollow)) return false;
  std::string_view rest = arg.substr(kFollow.size());
  if (rest.empty()) {
    *seconds = kDefaultFollowSeconds;
    return true;
  }
  if (rest.front() != '=') return false;
  rest.remove_prefix(1);
  int value = 0;
  const auto [end, status] =
      std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (status != std::errc() || end != rest.data() + rest.size() || value < 1 ||
      value > kMostFollowSeconds) {
    *error = "--follow=N needs N seconds, a whole number from 1 to " +
             std::to_string(kMostFollowSeconds);
  }
  *seconds = value;
  return true;
}

}  // namespace

ProgramOptions ParseCommandLine(const std::vector<std::string_view>& args) {
  ProgramOptions options;
  std::optional<ProgramOptions::Action> request;
  bool names_only = false;
  // The first of --html and --json given, for the line of an error.
  std::string_view run_option;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool option = !names_only && arg.size() > 1 && arg[0] == '-';
    if (!names_only && arg == "--") {
      names_only = true;
    } else if (option &&
               ReadFollowOption(arg, &options.follow_seconds, &options.error)) {
      if (!options.error.empty()) {
        options.action = ProgramOptions::kUsageError;
        return options;
      }
    } else if (option) {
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
        std::string& file =
            arg == "--json" ? options.json_file : options.page_file;
        file = std::string(args[++i]);
        if (run_option.empty()) run_option = found->name;
      } else if (!request) {
        request = found->action;
      }
    } else {
      options.logs.emplace_back(arg);
    }
  }
  if (request) {
    options.action = *request;
  } else if (options.follow_seconds > 0 && run_option.empty()) {
    options.action = ProgramOptions::kUsageError;
    options.error = "--follow needs --html or --json";
  } else if (!run_option.empty()) {
    options.action = ProgramOptions::kUsageError;
    if (options.logs.empty()) {
      options.error = std::string(run_option) + " needs a LOG";
    } else if (options.page_file == options.json_file) {
      options.error = options.page_file == "-"
                          ? "only one of --html and --json may write to "
                            "standard output"
                          : "--html and --json need two different FILEs";
    } else {
      options.action = ProgramOptions::kPageRun;
    }
  }
  return options;
}

std::string UsageText() { return kUsage; }

std::string VersionLine() {
  return std::string("log-analyser ") + kProgramVersion + "\n";
}

}  // namespace la
