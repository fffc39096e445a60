// The JSON document written by the real program, alone or beside the HTML
// page from one read of the logs, and what a run that fails leaves.
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "piped_run.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// One log line of `token` asking for `path` at `time`.
std::string Line(const std::string& token, const std::string& time,
                 const std::string& path) {
  // The status, size, referrer and browser are the same on every line, so the figures a test
  // expects depend only on token, time and path.
  return token + " - - [" + time + " +0000] \"GET " + path +
         " HTTP/1.1\" 200 10 \"-\" \"Mozilla/5.0\"\n";
}

TEST(JsonEndToEnd, PageAndDocumentFromOneReadOfALogSet) {
  TempDir dir;
  dir.Write("access.log.1",
            Line("192.0.2.1", "16/May/2015:10:00:00", "/") +
                Line("192.0.2.1", "16/May/2015:10:00:05", "/a.html"));
  dir.Write("access.log",
            Line("192.0.2.2", "17/May/2015:10:00:00", "/") +
                Line("192.0.2.3", "17/May/2015:11:00:00", "/robots.txt"));
  // The logs are named newest first, while the members checked below must come out oldest first:
  // the order of the arguments must not decide the order of reading.
  const PipedRun run =
      RunPiped(dir, "",
               {.args = {"--json", "figures.json", "--html", "page.html",
                         "access.log", "access.log.1"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  const std::string json = dir.Read("figures.json");
  // The parser owns the memory that doc and members refer to, so it has to outlive both.
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(parser.parse(simdjson::padded_string(json)).get(doc),
            simdjson::SUCCESS)
      << json;
  EXPECT_EQ(int64_t(doc["schema"]), 1);
  EXPECT_EQ(std::string_view(doc["name"]), "access.log (+1 older)");
  const simdjson::dom::array members = doc["members"];
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(std::string_view(members.at(0)), "access.log.1");
  EXPECT_EQ(std::string_view(members.at(1)), "access.log");
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // the text starts with this prefix.
  EXPECT_EQ(dir.Read("page.html").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(int64_t(doc["totals"]["report_page_views"]), 3);
  EXPECT_EQ(int64_t(doc["totals"]["report_visitors"]), 2);
  EXPECT_EQ(int64_t(doc["totals"]["robots_requesters"]), 1);
}

TEST(JsonEndToEnd, DashWritesTheDocumentToStandardOutput) {
  TempDir dir;
  dir.Write("access.log", Line("192.0.2.1", "17/May/2015:10:00:00", "/"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "-", "access.log"},
        {"--json", "-", "--html", "page.html", "access.log"}}) {
    // The argument count, 3 or 5, tells the two runs apart in a failure message.
    SCOPED_TRACE(args.size());
    const PipedRun run = RunPiped(dir, "", {.args = args});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("{\n  \"schema\": 1,", 0), 0u) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_FALSE(dir.Exists("-"));
  }
  // Only the second run names page.html, so its presence shows that the page is still written when
  // the document goes to standard output.
  EXPECT_TRUE(dir.Exists("page.html"));
}

TEST(JsonEndToEnd, FailuresLeaveBothOldFilesAndSayWhyInOneLine) {
  TempDir dir;
  dir.Write("access.log", Line("192.0.2.1", "17/May/2015:10:00:00", "/"));
  dir.Write("page.html", "old page");
  dir.Write("figures.json", "old json");
  // A directory cannot be written as a file even by root, so these cases fail whichever user runs
  // the tests.
  mkdir((dir.Path() + "/folder").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // its start
  };
  // The same file given twice ends in two ways: page.html twice is refused as a usage error with
  // status 2, while figures.json and ./figures.json differ as text and end with status 1.
  const Case cases[] = {
      {{"--html", "page.html", "--json", "figures.json", "missing.log"},
       1,
       "log-analyser: 'missing.log' is no log that can be read"},
      // One output that cannot be written leaves the other as it was.
      {{"--html", "page.html", "--json", "folder", "access.log"},
       1,
       "log-analyser: cannot write folder: "},
      {{"--html", "folder", "--json", "figures.json", "access.log"},
       1,
       "log-analyser: cannot write folder: "},
      {{"--html", "page.html", "--json", "access.log", "access.log"},
       1,
       "log-analyser: cannot write access.log: it is a log read"},
      {{"--html", "figures.json", "--json", "./figures.json", "access.log"},
       1,
       "log-analyser: cannot write ./figures.json: another output names it"},
      {{"--json", "figures.json"},
       2,
       "log-analyser: --json needs a LOG\nUsage:"},
      {{"--json", "-", "--html", "-", "access.log"},
       2,
       "log-analyser: only one of --html and --json may write to standard "
       "output\nUsage:"},
      {{"--json", "page.html", "--html", "page.html", "access.log"},
       2,
       "log-analyser: --html and --json need two different FILEs\nUsage:"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += "[" + arg + "]";
    SCOPED_TRACE(trace);
    const PipedRun run = RunPiped(dir, "", {.args = c.args});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    if (c.status == 1) {
      // The first line feed must be the last character, so the message is exactly one line. Usage
      // errors, with status 2, are left out because the usage text follows on further lines.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.Read("page.html"), "old page");
    EXPECT_EQ(dir.Read("figures.json"), "old json");
  }
  // Checked once after all the runs, which share the folder: a temporary file left by any of them
  // would show up as an extra name.
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"access.log", "figures.json", "folder",
                                   "page.html", "stdout.txt", "stderr.txt"}));
}

}  // namespace
}  // namespace la
