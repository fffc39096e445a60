#include "shell/program_options.h"

#include <gtest/gtest.h>

namespace la {
namespace {

TEST(ProgramOptions, ReadsTheLogAndTheRequests) {
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    std::optional<std::string> log;
  };
  const Case cases[] = {
      {{}, ProgramOptions::kRun, std::nullopt},
      {{"access.log"}, ProgramOptions::kRun, "access.log"},
      // The shell has already split the words: a name is taken whole.
      {{" a, b.log"}, ProgramOptions::kRun, " a, b.log"},
      {{"--", "-"}, ProgramOptions::kRun, "-"},
      {{"--", "--help"}, ProgramOptions::kRun, "--help"},
      {{"--", "--"}, ProgramOptions::kRun, "--"},
      {{"a.log", "--"}, ProgramOptions::kRun, "a.log"},
      {{"--help"}, ProgramOptions::kHelp, std::nullopt},
      {{"-h"}, ProgramOptions::kHelp, std::nullopt},
      {{"--version"}, ProgramOptions::kVersion, std::nullopt},
      {{"a.log", "--version"}, ProgramOptions::kVersion, "a.log"},
      {{"--version", "--help"}, ProgramOptions::kVersion, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
    SCOPED_TRACE(trace);
    const ProgramOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.log, c.log);
    EXPECT_EQ(options.error, "");
  }
}

TEST(ProgramOptions, UnknownOptionsAndASecondLogAreUsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-"}, "unknown option '-'"},
      {{"--Help"}, "unknown option '--Help'"},
      // An error wins over a request for the usage.
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"-starts-with-dash.log"}, "unknown option '-starts-with-dash.log'"},
      {{"a.log", "b.log"}, "more than one log: 'a.log' and 'b.log'"},
      {{"a.log", "--", "-b.log"}, "more than one log: 'a.log' and '-b.log'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.action, ProgramOptions::kUsageError);
    EXPECT_EQ(options.error, c.error);
  }
}

TEST(ProgramOptions, HtmlTakesItsFileThenNeedsALog) {
  struct Case {
    std::vector<std::string_view> args;
    ProgramOptions::Action action;
    std::string page_file;
    std::optional<std::string> log;
    std::string error;
  };
  const Case cases[] = {
      {{"--html", "page.html", "a.log"},
       ProgramOptions::kHtmlPage,
       "page.html",
       "a.log",
       ""},
      {{"a.log", "--html", "-"}, ProgramOptions::kHtmlPage, "-", "a.log", ""},
      // The word after --html is its FILE, even one that looks like an
      // option.
      {{"--html", "--help", "a.log"},
       ProgramOptions::kHtmlPage,
       "--help",
       "a.log",
       ""},
      {{"--html", "p.html", "--help"},
       ProgramOptions::kHelp,
       "p.html",
       std::nullopt,
       ""},
      {{"--html", "p.html"},
       ProgramOptions::kUsageError,
       "p.html",
       std::nullopt,
       "--html needs a LOG"},
      {{"a.log", "--html"},
       ProgramOptions::kUsageError,
       "",
       "a.log",
       "--html needs a FILE"},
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
      EXPECT_EQ(options.log, c.log);
    }
  }
}

}  // namespace
}  // namespace la
