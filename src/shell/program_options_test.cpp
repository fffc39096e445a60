#include "shell/program_options.h"

#include <gtest/gtest.h>

namespace la {
namespace {

TEST(ProgramOptions, ReadsTheLogAndTheRequests) {
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    std::vector<std::string> logs;
  };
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
    for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
    SCOPED_TRACE(trace);
    const ProgramOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.logs, c.logs);
    EXPECT_EQ(options.error, "");
  }
}

TEST(ProgramOptions, UnknownOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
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
    EXPECT_EQ(options.action, ProgramOptions::kUsageError);
    EXPECT_EQ(options.error, c.error);
  }
}

TEST(ProgramOptions, HtmlAndJsonTakeTheirFilesThenNeedALog) {
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    std::string page_file;
    std::string json_file;
    std::vector<std::string> logs;
    std::string error;
  };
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
    if (c.action != ProgramOptions::kUsageError) {
      EXPECT_EQ(options.page_file, c.page_file);
      EXPECT_EQ(options.json_file, c.json_file);
      EXPECT_EQ(options.logs, c.logs);
    }
  }
}

}  // namespace
}  // namespace la
