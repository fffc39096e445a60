/*
 * Turns the argument list into one ProgramOptions, in a single pass from left to right followed by
 * checks on the whole. An option is offered in turn to the format, selection and follow readers,
 * then looked up in kOptions; an argument that is no option is a log name. The readers that take a
 * value share the loop's index and step it over that value. A malformed option ends the pass at
 * once, while conflicts between options, such as a page run without a log, are judged after it.
 * The record chooser is built last, once the action is known.
 */
#include "shell/program_options.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iterator>

#include "logformat/config_file.h"
#include "logformat/given_format.h"
#include "state/program_version.h"

namespace la {
namespace {

// A row of kOptions, found by its exact name. A row without a FILE offers its action as the
// request; a row with one stores the FILE, and the page run is decided only after all arguments
// are read.
struct Option {
  std::string_view name;
  ProgramOptions::Action action;
  bool takes_file = false;  // the next argument is its FILE
};
// Names match whole, so "--html=p.html" is an unknown option, not --html with its FILE. A new row
// that takes a FILE also needs a field to go to: ParseCommandLine sends every such FILE except
// that of --json to page_file.
constexpr Option kOptions[] = {
    {"--help", ProgramOptions::kHelp},
    {"-h", ProgramOptions::kHelp},
    {"--version", ProgramOptions::kVersion},
    {"--html", ProgramOptions::kPageRun, true},
    {"--json", ProgramOptions::kPageRun, true},
};

// The options that choose the records: each but --no-bots takes the next
// argument, and sets the field of SelectionOptions it names.
constexpr std::string_view kSelectionOptions[] = {
    "--since", "--until", "--exclude", "--host", "--no-bots"};

// Takes args[i] when it is one of kSelectionOptions (and its argument, moving
// i on); returns false for any other argument. Sets `error` when its
// argument is missing.
bool TakeSelectionOption(const std::vector<std::string_view>& args, size_t& i,
                         select::SelectionOptions& selection,
                         std::string& error) {
  const std::string_view arg = args[i];
  // Only an exact match counts: "--since=7d" is not taken here and ends as an unknown option in
  // ParseCommandLine.
  if (std::find(std::begin(kSelectionOptions), std::end(kSelectionOptions),
                arg) == std::end(kSelectionOptions)) {
    return false;
  }
  // Settled before the check for a missing argument, since this option has none and may stand
  // last.
  if (arg == "--no-bots") {
    selection.no_bots = true;
    return true;
  }
  // Still returns true, because the option was recognised; the caller finds the failure in
  // `error`. With false it would go on to be reported as an unknown option.
  if (i + 1 == args.size()) {
    error = std::string(arg) + " needs " +
            (arg == "--exclude" ? "CLIENTS"
             : arg == "--host"  ? "a NAME"
                                : "a WHEN");
    return true;
  }
  // The next argument is the value whatever it looks like: "--host --no-bots" asks for a host
  // named "--no-bots". Moving `i` onto it keeps the caller's loop from reading it again.
  std::string value(args[++i]);
  // Exactly one of these four tests holds, so `value` is moved from once. The first three replace
  // an earlier value, while --exclude adds to its list.
  if (arg == "--since") selection.since = std::move(value);
  if (arg == "--until") selection.until = std::move(value);
  if (arg == "--host") selection.host = std::move(value);
  if (arg == "--exclude") selection.exclude.push_back(std::move(value));
  return true;
}

// Adjacent literals join into one text, so a line of the output ends only at "\n", not where a
// literal ends; several long lines are split over two literals. The default of --follow, "(10)",
// is written out here and has to change together with kDefaultFollowSeconds.
constexpr char kUsage[] =
    "Usage: log-analyser [LOG...]\n"
    "       log-analyser -- LOG...  (LOGs whose names begin with '-')\n"
    "       log-analyser --html FILE [--json FILE] LOG...\n"
    "       log-analyser --json FILE LOG...\n"
    "       log-analyser --log-format FORMAT | --log-format-from CONFIG[:NAME] "
    "...\n"
    "       log-analyser -h | --help | --version\n"
    "\n"
    "Lists the visits and visitors of a web access log: common or combined\n"
    "format, plain, gzip or zstd, or another server's format (vhost_combined,\n"
    "syslog-wrapped, W3C extended, Caddy JSON, nginx with $time_iso8601, AWS\n"
    "ALB, ELB and S3, Google Cloud Storage, Squid). Starts with LOG selected,\n"
    "as the command \"file\" would, then reads commands at its prompt:\n"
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
    "--log-format FORMAT  read every LOG in FORMAT instead of the format\n"
    "             recognised: an nginx log_format string ($remote_addr,\n"
    "             $time_local, $request, ...; \"escape=json \" first for "
    "JSON's\n"
    "             escapes), an Apache LogFormat string\n"
    "             (%h %t \\\"%r\\\" %>s %b ...), or a name: combined, common,\n"
    "             vhost_combined, syslog, w3c, caddy, nginx-iso8601, alb,\n"
    "             elb, s3, cloudstorage, squid. Lines that do not fit\n"
    "             are counted as lines not in the format.\n"
    "--log-format-from CONFIG[:NAME]  the format of CONFIG, an nginx or\n"
    "             Apache configuration file: its log_format or LogFormat "
    "NAME,\n"
    "             or without NAME that of its one access_log or CustomLog.\n"
    "             A FORMAT that cannot be read: exit status 2, one line.\n"

    "Which records count, for every command and for --html and --json:\n"
    "--since WHEN  only the records at or after WHEN: a date (2026-12-01),\n"
    "             a date and time (2026-12-01T08:00, ...:SS, with Z or\n"
    "             +HH:MM; without a zone each record's time counts as it is\n"
    "             written), or a span back from now (7d, 12h, 30m)\n"
    "--until WHEN  only the records before WHEN\n"
    "--exclude CLIENTS\n"
    "             leave out these clients: a comma-separated list of\n"
    "             addresses, CIDR ranges (IPv4, IPv6), host names\n"
    "             (*.example.com: a domain and its subdomains) or @FILE (one\n"
    "             entry a line, # comments)\n"
    "--host NAME  only the records of the virtual host NAME\n"
    "--no-bots    leave out the records whose user agent is a crawler's\n"
    "Screens and files then name the choice after the log's name, and a\n"
    "status line says how many records were left out.\n"
    "\n"
    "People and bots: a request is a bot's when its user agent matches the\n"
    "crawler list crawler-user-agents 1.60.0 (MIT); browser and system\n"
    "families come from uap-core 0.18.0's regexes.yaml (Apache-2.0). Views\n"
    "are people's GET or POST requests with status 2xx or 304 of a path that\n"
    "is no style, script, image, font, medium, archive or data file; a visit\n"
    "is a client and agent's run of requests without a pause over 30 minutes;\n"
    "unique visitors are the client and agent pairs of each date.\n";

// --- --log-format and --log-format-from ---------------------------------

// Whether `arg` is one of the options that give the logs' format.
bool IsLogFormatOption(std::string_view arg) {
  return arg == "--log-format" || arg == "--log-format-from";
}

// Reads the format option at args[i] and its value, moving `i` to the value.
// Returns false with `options` set to the error when it cannot be read.
bool TakeLogFormat(const std::vector<std::string_view>& args, size_t& i,
                   ProgramOptions& options) {
  // Kept for the error texts, because `i` moves on to the value below.
  const std::string_view arg = args[i];
  if (i + 1 == args.size()) {
    options.action = ProgramOptions::kUsageError;
    options.error =
        std::string(arg) +
        (arg == "--log-format" ? " needs a FORMAT" : " needs a CONFIG[:NAME]");
    return false;
  }
  // Taken as it stands, even when it begins with '-'. A string such as "%h %t" must arrive as one
  // argument, its spaces included.
  const std::string_view value = args[++i];
  std::string error;
  const std::optional<logformat::GivenFormat> format =
      arg == "--log-format" ? logformat::ReadGivenFormat(value, &error)
                            : logformat::ReadConfigFormat(value, &error);
  // Parsing stops here, so a --help before or after a bad FORMAT does not win over it. The
  // reader's own message gets the option's name in front, which tells the two format options
  // apart.
  if (!format) {
    options.action = ProgramOptions::kFormatError;
    options.error = std::string(arg) + ": " + error;
    return false;
  }
  // Replaces the format of an earlier option, so the last one given counts. Being shared and
  // const, it is not duplicated when ProgramOptions is copied.
  options.log_format = std::make_shared<const logformat::GivenFormat>(*format);
  return true;
}

// --follow[=N]: the seconds between the updates of a followed log's files.
constexpr std::string_view kFollow = "--follow";
// Also stated in the usage text and in the header.
constexpr int kDefaultFollowSeconds = 10;
// The error message takes its number from here; the header and the tests repeat it.
constexpr int kMostFollowSeconds = 86400;

// Reads `arg` when it is --follow or --follow=N into `seconds`; returns
// whether it is one, and sets `error` when its N is no number of seconds.
bool ReadFollowOption(std::string_view arg, int* seconds, std::string* error) {
  // A prefix match only, so the rest decides: empty is the plain option, "=N" carries a number,
  // and anything else, as in "--follower", is left to be reported as unknown.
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
  // Each test stops a different input. An empty N or one too large for an int fails in `status`;
  // "1s" reads as 1 but leaves `end` at the 's'; from_chars accepts a minus sign, so "-5" is
  // caught by the range.
  if (status != std::errc() || end != rest.data() + rest.size() || value < 1 ||
      value > kMostFollowSeconds) {
    *error = "--follow=N needs N seconds, a whole number from 1 to " +
             std::to_string(kMostFollowSeconds);
  }
  *seconds = value;
  // True even after an error, since the argument was this option; the caller must look at `error`
  // before it uses `seconds`.
  return true;
}

}  // namespace

// Takes the clock once, so that every span of a command line counts back from the same moment.
// Tests use the other overload to fix that moment.
ProgramOptions ParseCommandLine(const std::vector<std::string_view>& args) {
  return ParseCommandLine(args, static_cast<int64_t>(std::time(nullptr)));
}

ProgramOptions ParseCommandLine(const std::vector<std::string_view>& args,
                                int64_t now) {
  ProgramOptions options;
  // The first of --help, -h and --version; empty until one is met.
  std::optional<ProgramOptions::Action> request;
  // Set by "--" and never cleared, so every later argument is a log name.
  bool names_only = false;
  // The first of --html and --json given, for the line of an error.
  std::string_view run_option;
  // The readers leave `i` on the last argument they used, and the loop's own step then reaches the
  // next unread one.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The size test makes a lone "-" a log name and also keeps arg[0] from being read in an empty
    // argument.
    const bool option = !names_only && arg.size() > 1 && arg[0] == '-';
    // Must come before the option branches, since "--" passes the test for an option too. A second
    // "--" no longer matches here and becomes a log name.
    if (!names_only && arg == "--") {
      names_only = true;
    } else if (option && IsLogFormatOption(arg)) {
      if (!TakeLogFormat(args, i, options)) return options;
    } else if (option &&
               TakeSelectionOption(args, i, options.selection, options.error)) {
      // `error` is empty whenever the loop goes round, because each failure returns at once. Text
      // in it now therefore comes from this very argument; the follow branch relies on the same
      // rule.
      if (!options.error.empty()) {
        options.action = ProgramOptions::kUsageError;
        return options;
      }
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
      // Returns even when a request was already stored, so "--help --bogus" is an error and not
      // the usage.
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
        // A reference to the field, so that a repeated option overwrites its earlier FILE. The
        // argument after the option is taken unchecked: "--html --help" writes to a file named
        // "--help".
        std::string& file =
            arg == "--json" ? options.json_file : options.page_file;
        file = std::string(args[++i]);
        // Names the option in "needs a LOG" below: with "--json f.json --html p.html" and no log,
        // the message speaks of --json.
        if (run_option.empty()) run_option = found->name;
      } else if (!request) {
        // Later requests are ignored: "--version --help" stays a version request.
        request = found->action;
      }
    } else {
      options.logs.emplace_back(arg);
    }
  }
  // Tested first, so "--html p.html --help" shows the usage instead of complaining about the
  // missing log. Without a match in this chain the action keeps its default, kRun.
  if (request) {
    // Zero means that --follow was not given, as ReadFollowOption accepts nothing below 1.
    options.action = *request;
  } else if (options.follow_seconds > 0 && run_option.empty()) {
    options.action = ProgramOptions::kUsageError;
    options.error = "--follow needs --html or --json";
  } else if (!run_option.empty()) {
    // The error is assumed until both checks have passed; only the last branch turns it into a
    // page run.
    options.action = ProgramOptions::kUsageError;
    if (options.logs.empty()) {
      options.error = std::string(run_option) + " needs a LOG";
    } else if (options.page_file == options.json_file) {
      // With one option given, the other name is still empty and differs from a FILE such as
      // "out". Names are compared as text, so "out" and "./out" count as different.
      options.error = options.page_file == "-"
                          ? "only one of --html and --json may write to "
                            "standard output"
                          : "--html and --json need two different FILEs";
    } else {
      options.action = ProgramOptions::kPageRun;
    }
  }
  // Help and version requests skip this step, so an unusable WHEN does not hold up "--since bad
  // --help". Earlier usage errors skip it too and keep their own message.
  if ((options.action == ProgramOptions::kRun ||
       options.action == ProgramOptions::kPageRun) &&
      options.selection.Any()) {
    options.chooser =
        select::RecordChooser::Make(options.selection, now, &options.error);
    // A null chooser here means that Make refused a value and left the reason in `error`. The
    // action has to change with it, or the program would run on all records.
    if (options.chooser == nullptr) {
      options.action = ProgramOptions::kUsageError;
    }
  }
  return options;
}

std::string UsageText() { return kUsage; }

std::string VersionLine() {
  return std::string("log-analyser ") + kProgramVersion + "\n";
}

}  // namespace la
