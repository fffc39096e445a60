// The options that choose the records, given to the real program: with
// --html and --json, and as usage errors.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "piped_run.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Runs the real program on small logs and checks its exit status, its error text and the figures
// it writes. Each test fills its own temporary folder with lines built here, then passes the
// options through RunPiped with an empty script as input. Lines differ only in client, time and
// path, so a record is kept or dropped by those alone.
std::string Line(const std::string& token, const std::string& time,
                 const std::string& path) {
  return token + " - - [" + time + " +0000] \"GET " + path +
         " HTTP/1.1\" 200 10 \"-\" \"Mozilla/5.0\"\n";
}

TEST(RecordChoiceEndToEnd, PageAndDocumentCountOnlyTheChosenRecords) {
  TempDir dir;
  dir.Write("access.log",
            Line("192.0.2.1", "16/May/2015:10:00:00", "/") +
                Line("192.0.2.1", "17/May/2015:10:00:05", "/a.html") +
                Line("198.51.100.2", "17/May/2015:10:00:00", "/b.html") +
                Line("office.example", "17/May/2015:11:00:00", "/c.html"));
  // The "#" line must not count as a client: the heading expected below says "1 client excluded".
  dir.Write("office.txt", "# ours\noffice.example\n");
  const PipedRun run = RunPiped(
      dir, "",
      {.args = {"--since", "2015-05-17", "--exclude", "@office.txt", "--json",
                "figures.json", "--html", "page.html", "access.log"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string json = dir.Read("figures.json");
  // The parser owns the memory that doc points into, so it has to outlive every use of doc.
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(parser.parse(simdjson::padded_string(json)).get(doc),
            simdjson::SUCCESS)
      << json;
  EXPECT_EQ(std::string_view(doc["name"]), "access.log");
  EXPECT_EQ(std::string_view(doc["chosen"]),
            "since 2015-05-17, 1 client excluded");
  // Of four records, --since drops the one of 16 May and the exclusion list drops office.example,
  // which leaves 2.
  EXPECT_EQ(int64_t(doc["totals"]["records"]), 2);
  EXPECT_NE(dir.Read("page.html")
                .find("<h1>Visitors of access.log [since 2015-05-17, 1 "
                      "client excluded]</h1>"),
            std::string::npos);
}

TEST(RecordChoiceEndToEnd, AHostThatNoRecordNamesIsSaidOnStandardError) {
  TempDir dir;
  dir.Write("access.log", Line("192.0.2.1", "16/May/2015:10:00:00", "/"));
  const PipedRun run = RunPiped(dir, "",
                                {.args = {"--host", "www.example.com", "--json",
                                          "figures.json", "access.log"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "log-analyser: no record names the virtual host "
            "www.example.com\n");
  // A plain text search, so it depends on the single space after the colon in the written JSON.
  EXPECT_NE(dir.Read("figures.json").find("\"records\": 0"), std::string::npos)
      << dir.Read("figures.json");
}

TEST(RecordChoiceEndToEnd, OptionsThatCannotBeUsedExitWithTheUsage) {
  TempDir dir;
  // The log exists and is readable, so only the options can cause the failures below.
  dir.Write("access.log", Line("192.0.2.1", "16/May/2015:10:00:00", "/"));
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--since", "last week", "access.log"},
       "log-analyser: --since: 'last week' is no date"},
      {{"--exclude", "@missing.txt", "--json", "x.json", "access.log"},
       "log-analyser: --exclude: cannot read missing.txt: No such file or "
       "directory\n"},
      {{"--host", "a b", "access.log"},
       "log-analyser: --host: 'a b' is no host name\n"},
      {{"access.log", "--until"}, "log-analyser: --until needs a WHEN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const PipedRun run = RunPiped(dir, "", {.args = c.args});
    EXPECT_EQ(run.status, 2);
    // rfind from position 0 matches only at the start. Cases ending in a line feed fix the whole
    // first line, while the --since case lets more text follow.
    EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nUsage: log-analyser"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace la
