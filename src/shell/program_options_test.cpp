/*
 * Checks ParseCommandLine through tables of argument lists, with no log opened and no page
 * written. Each test walks its table, parses one list and compares the resulting action, error
 * text and fields. Lists that succeed and lists that fail are mostly kept apart, but the tables
 * for --html, --json and the formats mix both, since there the same options lead to either. Many
 * error texts are compared in full, including those that the format reader and the record chooser
 * produce, so rewording a message there has to be matched here.
 */
#include "shell/program_options.h"

#include <gtest/gtest.h>

#include "logformat/given_format.h"

namespace la {
namespace {

// Covers plain runs, --help and --version, where no case may leave an error. It pins down three
// rules of the loop: "--" turns all that follows into names, a lone "-" is a name, and the first
// request wins.
TEST(ProgramOptions, ReadsTheLogAndTheRequests) {
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    // Expected in the order of the arguments, as parsing does not sort them.
    std::vector<std::string> logs;
  };
  // A case with both a request and a log, such as "a.log --version", still expects the log in the
  // list: names are collected whatever the action turns out to be.
  const Case cases[] = {
      {{}, ProgramOptions::kRun, {}},
      {{"access.log"}, ProgramOptions::kRun, {"access.log"}},
      // The shell has already split the words: a name is taken whole.
      {{" a, b.log"}, ProgramOptions::kRun, {" a, b.log"}},
      {{"--", "-"}, ProgramOptions::kRun, {"-"}},
      // A lone "-" is standard input, a log name wherever it stands.
      {{"-"}, ProgramOptions::kRun, {"-"}},
      {{"--", "--help"}, ProgramOptions::kRun, {"--help"}},
      {{"--", "--"}, ProgramOptions::kRun, {"--"}},
      {{"a.log", "--"}, ProgramOptions::kRun, {"a.log"}},
      {{"--help"}, ProgramOptions::kHelp, {}},
      {{"-h"}, ProgramOptions::kHelp, {}},
      {{"--version"}, ProgramOptions::kVersion, {}},
      {{"a.log", "--version"}, ProgramOptions::kVersion, {"a.log"}},
      // Several logs, in the order given, also after "--".
      {{"b.log", "a.log"}, ProgramOptions::kRun, {"b.log", "a.log"}},
      {{"a.log", "--", "-b.log"}, ProgramOptions::kRun, {"a.log", "-b.log"}},
      {{"--version", "--help"}, ProgramOptions::kVersion, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    // Brackets show where each argument begins and ends, which matters for one like " a, b.log"
    // that contains spaces. The case without arguments leaves an empty trace.
    for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
    SCOPED_TRACE(trace);
    const ProgramOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.logs, c.logs);
    EXPECT_EQ(options.error, "");
  }
}

// Covers errors found inside the loop, where the first bad argument ends parsing, and one found
// after it: "--follow a.log" reads well argument by argument and fails only because neither --html
// nor --json was given.
TEST(ProgramOptions, UnknownOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  // Option names are case-sensitive, hence "--Help". For --follow, 0 is a number outside the
  // range, while "1s" begins with a valid number and fails on the letter left over. A log whose
  // name starts with '-' is refused unless "--" comes before it.
  const Case cases[] = {
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--Help"}, "unknown option '--Help'"},
      {{"--follow", "a.log"}, "--follow needs --html or --json"},
      {{"--follow=0", "--json", "x", "a.log"},
       "--follow=N needs N seconds, a whole number from 1 to 86400"},
      {{"--follow=1s", "--json", "x", "a.log"},
       "--follow=N needs N seconds, a whole number from 1 to 86400"},
      // An error wins over a request for the usage.
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"-starts-with-dash.log"}, "unknown option '-starts-with-dash.log'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramOptions options = ParseCommandLine(c.args);
    // The error text alone would not do: a format error also fills `error`, but under another
    // action.
    EXPECT_EQ(options.action, ProgramOptions::kUsageError);
    EXPECT_EQ(options.error, c.error);
  }
}

// Follows the two FILE options from their argument to the final choice of action: a missing FILE
// is found in the loop, a missing LOG or a clash of the two FILEs after it.
TEST(ProgramOptions, HtmlAndJsonTakeTheirFilesThenNeedALog) {
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    std::string page_file;
    std::string json_file;
    std::vector<std::string> logs;
    std::string error;
  };
  // In the case with --json first and "-" as its FILE, the "-" is consumed as that value and does
  // not become a log, so the only log is "a.log". With both options and no log, the message names
  // --json because it came first.
  const Case cases[] = {
      {{"--html", "page.html", "a.log"},
       ProgramOptions::kPageRun,
       "page.html",
       "",
       {"a.log"},
       ""},
      {{"a.log", "--html", "-"},
       ProgramOptions::kPageRun,
       "-",
       "",
       {"a.log"},
       ""},
      {{"--html", "p.html", "b.log", "a.log"},
       ProgramOptions::kPageRun,
       "p.html",
       "",
       {"b.log", "a.log"},
       ""},
      {{"--json", "f.json", "a.log"},
       ProgramOptions::kPageRun,
       "",
       "f.json",
       {"a.log"},
       ""},
      {{"--json", "-", "a.log", "--html", "p.html"},
       ProgramOptions::kPageRun,
       "p.html",
       "-",
       {"a.log"},
       ""},
      // Given twice, the last FILE.
      {{"--json", "1.json", "--json", "2.json", "a.log"},
       ProgramOptions::kPageRun,
       "",
       "2.json",
       {"a.log"},
       ""},
      // The word after --html or --json is its FILE, even one that looks
      // like an option.
      {{"--html", "--help", "a.log"},
       ProgramOptions::kPageRun,
       "--help",
       "",
       {"a.log"},
       ""},
      {{"--json", "--html", "a.log"},
       ProgramOptions::kPageRun,
       "",
       "--html",
       {"a.log"},
       ""},
      {{"--html", "p.html", "--help"},
       ProgramOptions::kHelp,
       "p.html",
       "",
       {},
       ""},
      {{"--html", "p.html"},
       ProgramOptions::kUsageError,
       "",
       "",
       {},
       "--html needs a LOG"},
      {{"--json", "f.json", "--html", "p.html"},
       ProgramOptions::kUsageError,
       "",
       "",
       {},
       "--json needs a LOG"},
      {{"a.log", "--html"},
       ProgramOptions::kUsageError,
       "",
       "",
       {},
       "--html needs a FILE"},
      {{"a.log", "--json"},
       ProgramOptions::kUsageError,
       "",
       "",
       {},
       "--json needs a FILE"},
      // Both to standard output would mix them; both to one file would
      // leave only one.
      {{"--html", "-", "--json", "-", "a.log"},
       ProgramOptions::kUsageError,
       "",
       "",
       {},
       "only one of --html and --json may write to standard output"},
      {{"--html", "out", "--json", "out", "a.log"},
       ProgramOptions::kUsageError,
       "",
       "",
       {},
       "--html and --json need two different FILEs"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
    SCOPED_TRACE(trace);
    const ProgramOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.error, c.error);
    // On an error the fields keep whatever was read before it. "--html p.html" without a log
    // leaves page_file filled although its row lists an empty name, so the names are compared only
    // for the other actions.
    if (c.action != ProgramOptions::kUsageError) {
      EXPECT_EQ(options.page_file, c.page_file);
      EXPECT_EQ(options.json_file, c.json_file);
      EXPECT_EQ(options.logs, c.logs);
    }
  }
}

// --- --log-format and --log-format-from ----------------------------------

TEST(ProgramOptions, LogFormatGivesTheFormatOfEveryLog) {
  // Covers formats given by name, by format string and by configuration file, with both kinds of
  // failure: no value at all is a usage error, a value that cannot be read is a format error.
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    std::string error;
    // Stands in for comparing whole formats: the text shows which kind was recognised. Empty means
    // that log_format is expected to be null.
    std::string description;  // the format's, when one is given
  };
  // Two formats in one list show that the last one counts: the Apache string is read first and
  // then replaced by caddy. Columns in messages count from 1: in "%h %Z %t" the directive %Z
  // starts at column 4. The configuration file case relies on /nonexistent being absent from the
  // machine.
  const Case cases[] = {
      {{"a.log"}, ProgramOptions::kRun, "", ""},
      {{"--log-format", "w3c", "a.log"},
       ProgramOptions::kRun,
       "",
       "W3C extended (IIS, CloudFront)"},
      {{"--log-format", "common", "--html", "p.html", "a.log"},
       ProgramOptions::kPageRun,
       "",
       "common log"},
      {{"a.log", "--log-format", "$remote_addr [$time_local] \"$request\""},
       ProgramOptions::kRun,
       "",
       "nginx log_format string"},
      {{"--log-format", "%h %t \\\"%r\\\"", "--log-format", "caddy", "a.log"},
       ProgramOptions::kRun,
       "",
       "Caddy JSON (access log)"},
      {{"--log-format", "escape=json {\"ip\":\"$remote_addr\",\"t\":$msec}"},
       ProgramOptions::kRun,
       "",
       "nginx log_format string"},
      {{"--log-format", "escape=yaml $remote_addr $msec"},
       ProgramOptions::kFormatError,
       "--log-format: unknown escape=yaml (default, json or none)",
       ""},
      // A name after "--" is a log's.
      {{"--", "--log-format"}, ProgramOptions::kRun, "", ""},
      {{"a.log", "--log-format"},
       ProgramOptions::kUsageError,
       "--log-format needs a FORMAT",
       ""},
      {{"--log-format", "%h %Z %t", "a.log"},
       ProgramOptions::kFormatError,
       "--log-format: unknown directive '%Z' at column 4",
       ""},
      {{"--log-format", "apache", "a.log"},
       ProgramOptions::kFormatError,
       "--log-format: unknown log format 'apache': neither a format string "
       "(with $ or %) nor one of combined, common, vhost_combined, syslog, "
       "w3c, caddy, nginx-iso8601, alb, elb, s3, cloudstorage, squid",
       ""},
      {{"--log-format-from", "/nonexistent/nginx.conf:main"},
       ProgramOptions::kFormatError,
       "--log-format-from: cannot read /nonexistent/nginx.conf",
       ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
    SCOPED_TRACE(trace);
    const ProgramOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.error, c.error);
    // The pointer is tested first because it is null in every failing case and when no format
    // option was given.
    EXPECT_EQ(options.log_format ? options.log_format->Description() : "",
              c.description);
  }
}

}  // namespace
}  // namespace la

namespace la {
namespace {

// The options that choose the records, anywhere before "--", for the
// console and for --html / --json alike.
TEST(ProgramOptions, SelectionOptionsMakeAChooser) {
  // Looks at the chooser through its label, which reflects the options it was made from, and
  // checks that one exists only when records are to be selected for a run or a page.
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    std::vector<std::string> logs;
    std::string label;  // the chooser's; empty: no chooser
  };
  // The label has its own order: --no-bots comes first in the second list of options but last in
  // the label. Of "--since 7d --since 1d" only 1d remains, while both --exclude lists count: two
  // entries in the first and one in the second make "3 clients excluded". The host name appears in
  // lower case.
  const Case cases[] = {
      {{"a.log"}, ProgramOptions::kRun, {"a.log"}, ""},
      {{"--since", "2026-12-01", "a.log"},
       ProgramOptions::kRun,
       {"a.log"},
       " [since 2026-12-01]"},
      {{"a.log", "--no-bots", "--until", "2026-12-02T08:00Z", "--since", "7d",
        "--since", "1d"},
       ProgramOptions::kRun,
       {"a.log"},
       " [since 1d, until 2026-12-02T08:00Z, no bots]"},
      {{"--exclude", "192.0.2.1,10.0.0.0/8", "--exclude", "office.example",
        "--host", "WWW.example.com", "--json", "x.json", "a.log"},
       ProgramOptions::kPageRun,
       {"a.log"},
       " [host www.example.com, 3 clients excluded]"},
      // After "--" an option's name is a log's.
      {{"a.log", "--", "--no-bots"},
       ProgramOptions::kRun,
       {"a.log", "--no-bots"},
       ""},
      // The usage asked for is not held up by them.
      {{"--since", "bad", "--help"}, ProgramOptions::kHelp, {}, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
    SCOPED_TRACE(trace);
    // A fixed `now` keeps spans such as 1d from depending on the day the test runs.
    const ProgramOptions options = ParseCommandLine(c.args, 1796083200);
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.logs, c.logs);
    // A null chooser is read as an empty label, so the cases without one fit the same table.
    EXPECT_EQ(options.chooser == nullptr ? "" : options.chooser->Label(),
              c.label);
  }
}

// The first four cases fail inside the loop for want of an argument. The others are read without
// complaint and fail only when the chooser is made, which is why their logs and files are
// complete.
TEST(ProgramOptions, SelectionOptionsThatCannotBeUsedAreUsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  const Case cases[] = {
      {{"a.log", "--since"}, "--since needs a WHEN"},
      {{"a.log", "--until"}, "--until needs a WHEN"},
      {{"a.log", "--exclude"}, "--exclude needs CLIENTS"},
      {{"a.log", "--host"}, "--host needs a NAME"},
      {{"--since", "2026-12-01T25:00", "a.log"},
       "--since: '2026-12-01T25:00' is no date (YYYY-MM-DD), date and time "
       "(YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM]) or span (7d, 12h, 30m)"},
      {{"--exclude", "192.0.2.1,bad entry", "a.log"},
       "--exclude: 'bad entry' is no address, address range or host name"},
      {{"--exclude", "@/nonexistent/office.txt", "a.log"},
       "--exclude: cannot read /nonexistent/office.txt: No such file or "
       "directory"},
      {{"--host", "", "--html", "x.html", "a.log"},
       "--host: '' is no host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The time does not matter here, as none of these cases has a valid span to count back from; 0
    // merely selects the overload without the clock.
    const ProgramOptions options = ParseCommandLine(c.args, 0);
    EXPECT_EQ(options.action, ProgramOptions::kUsageError);
    EXPECT_EQ(options.error, c.error);
  }
}

}  // namespace
}  // namespace la
