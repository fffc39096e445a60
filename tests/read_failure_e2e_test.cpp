// The real program, its keyboard on a pipe, on a log whose reading fails or
// which is truncated part-way (through the preloaded read_fail_shim): no
// command passes off a part of the log as a finished result.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The file selection reads the first 4096 bytes of the log
// (formats::kFirstRecognitionRead, which hold the 20 lines its format is
// recognised from), before any command does; a command's scan reads those
// again first, but for the 4 that opening the log read already (to tell a
// compressed one). The shim counts them all.
constexpr long long kSelectionBytes = 4096 + 4092;
// Where the log goes wrong, in bytes of the command's own scan.
constexpr long long kFailAt = 100000;

// The searched visitor's first visit, then other visitors up to some 240 KB
// (those of "edge.example" from a few lines before kFailAt to a few after),
// then the searched visitor again and a crawler, both after kFailAt.
std::string LogWithLateLines() {
  std::string log = LogLine("192.0.2.10", "03", "/");
  log += LogLine("198.51.100.1", "03", "/robots.txt");
  for (int i = 0; log.size() < 240000; ++i) {
    const bool edge = log.size() + 300 > kFailAt && log.size() < kFailAt + 300;
    log += LogLine(
        "pc" + std::to_string(i) + (edge ? ".edge.example" : ".isp.example"),
        "04", "/page" + std::to_string(i) + ".html");
  }
  log += LogLine("192.0.2.10", "05", "/late.html");
  log += LogLine("198.51.100.2", "05", "/robots.txt");
  return log;
}

// Runs the program in `dir` with `keys` piped in and `settings` (shell
// variable assignments for the shim) in its environment; the console output
// goes to console.out. Returns the exit status.
int RunWithShim(const TempDir& dir, const std::string& keys,
                const std::string& settings) {
  const std::string command =
      "cd '" + dir.Path() + "' && printf '" + keys + "' | LD_PRELOAD='" +
      LA_NO_SLEEP_SHIM + ":" + LA_READ_FAIL_SHIM +
      "' ASAN_OPTIONS=verify_asan_link_order=0 LA_READ_FAIL_PATH=access.log " +
      settings + " '" + LA_BINARY + "' > console.out 2>&1";
  const int result = std::system(command.c_str());
  return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
}

std::string FailAfter(long long bytes) {
  return "LA_READ_FAIL_AFTER=" + std::to_string(kSelectionBytes + bytes);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kReadError =
    "--- Cannot read access.log after 100000 bytes: Input/output error ---";

// The visit of the "edge.example" clients whose lines end before kFailAt:
// they follow each other, so they make one visit, still open at the failure.
std::string VisitOpenAtTheFailure(const std::string& log) {
  std::string listed = "04/Mar/2024:10:00:00 +0000\r\n";
  size_t start = 0;
  for (size_t end; (end = log.find('\n', start)) < kFailAt; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    if (line.find("edge.example") == std::string::npos) continue;
    const size_t path = line.find("GET /") + 5;
    listed += line.substr(path, line.find(' ', path) - path) + "\r\n";
  }
  return listed;
}

TEST(ReadFailureEndToEnd, SearchKeepsWhatItListedAndGivesNoTotals) {
  const std::string log = LogWithLateLines();
  struct Case {
    std::string term;
    std::string listed;
  };
  const Case cases[] = {
      // A visit closed before the failure keeps its closing empty line.
      {"192.0.2.10", "03/Mar/2024:10:00:00 +0000\r\nindex.html\r\n\r\n"},
      // A visit open at the failure stays as listed, without one.
      {"edge.example", VisitOpenAtTheFailure(log)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TempDir dir;
    dir.Write("access.log", log);
    EXPECT_EQ(
        RunWithShim(dir, "file\\naccess.log\\n" + c.term + "\\n \\nexit\\n",
                    FailAfter(kFailAt)),
        0);
    // No totals, no closing line, nothing from after the failure.
    EXPECT_EQ(
        dir.Read("stout.txt"),
        "Search for '" + c.term + "' in File access.log\r\n\r\n" + c.listed);
    const std::string console = dir.Read("console.out");
    EXPECT_TRUE(Has(console, kReadError)) << console;
    EXPECT_FALSE(Has(console, "late.html"));
    EXPECT_FALSE(Has(console, "Site Visit"));
    EXPECT_FALSE(Has(console, "*** File Complete ***"));
  }
}

// LogWithLateLines, then more lines up to `size` bytes: a log read in many
// chunks, on two threads.
std::string LargeLog(size_t size) {
  std::string log = LogWithLateLines();
  while (log.size() < size) {
    log += LogLine("pc" + std::to_string(log.size()) + ".isp.example", "06",
                   "/more.html");
  }
  return log;
}

TEST(ReadFailureEndToEnd, ReportWritesNothingWhenTheLogFailsOrShrinks) {
  struct Case {
    const char* what;
    std::string settings;
    std::string status;
  };
  const std::string changed = "--- access.log changed while it was read ---";
  const std::string truncate_at =
      "LA_READ_TRUNCATE_AFTER=" + std::to_string(kSelectionBytes + kFailAt);
  const Case cases[] = {
      {"read error", FailAfter(kFailAt), kReadError},
      {"truncated before the position",
       truncate_at + " LA_READ_TRUNCATE_TO=50000", changed},
      {"truncated after the position",
       truncate_at + " LA_READ_TRUNCATE_TO=150000", changed},
      {"emptied", truncate_at + " LA_READ_TRUNCATE_TO=0", changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("access.log", LogWithLateLines());
    dir.Write("report.txt", "the report before\r\n");
    EXPECT_EQ(RunWithShim(dir, "file\\naccess.log\\nreport\\n \\nexit\\n",
                          c.settings),
              0);
    EXPECT_EQ(dir.Read("report.txt"), "the report before\r\n");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"access.log", "console.out",
                                                  "report.txt"}));
    const std::string console = dir.Read("console.out");
    EXPECT_TRUE(Has(console, c.status)) << console;
    EXPECT_FALSE(Has(console, "Number of visitors"));
    EXPECT_FALSE(Has(console, "complete ***"));
  }
}

// A log of many chunks is read by two threads at once, so which byte the
// failure is met at depends on their timing; wherever it is, the report is
// not written. A log that shrinks to a chunk boundary or into the middle of
// a chunk, read by either thread, is a changed log.
TEST(ReadFailureEndToEnd,
     ReportOfALargeLogWritesNothingWhenTheLogFailsOrShrinks) {
  constexpr long long kLarge = 20'000'000;
  const std::string log = LargeLog(kLarge);
  const std::string changed = "--- access.log changed while it was read ---";
  struct Case {
    std::string settings;
    std::string status;
  };
  std::vector<Case> cases;
  for (long long at : {kFailAt, 4'100'000LL, 13'000'000LL}) {
    cases.push_back({FailAfter(at), "--- Cannot read access.log after "});
    for (long long to : {0LL, 2'000'000LL, 6'500'000LL, 15'000'000LL}) {
      cases.push_back(
          {"LA_READ_TRUNCATE_AFTER=" + std::to_string(kSelectionBytes + at) +
               " LA_READ_TRUNCATE_TO=" + std::to_string(to),
           changed});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    TempDir dir;
    dir.Write("access.log", log);
    dir.Write("report.txt", "the report before\r\n");
    EXPECT_EQ(RunWithShim(dir, "file\\naccess.log\\nreport\\n \\nexit\\n",
                          c.settings),
              0);
    EXPECT_EQ(dir.Read("report.txt"), "the report before\r\n");
    const std::string console = dir.Read("console.out");
    EXPECT_TRUE(Has(console, c.status))
        << console.substr(console.size() > 300 ? console.size() - 300 : 0);
    EXPECT_FALSE(Has(console, "Number of visitors"));
    EXPECT_FALSE(Has(console, "complete ***"));
  }
}

TEST(ReadFailureEndToEnd, CleanStopsBeforeTheCountAndKeepsTheSelection) {
  TempDir dir;
  dir.Write("access.log", LogWithLateLines());
  // Were the name asked for, "clean.log" would be taken as the copy's name;
  // otherwise it is a search, which names the selected log in stout.txt.
  EXPECT_EQ(
      RunWithShim(dir, "file\\naccess.log\\nclean\\nclean.log\\n \\nexit\\n",
                  FailAfter(kFailAt)),
      0);
  const std::string console = dir.Read("console.out");
  EXPECT_TRUE(Has(console, kReadError)) << console;
  EXPECT_FALSE(Has(console, "Crawlers found"));
  EXPECT_FALSE(Has(console, "Creating File"));
  EXPECT_FALSE(dir.Exists("clean.log"));
  EXPECT_TRUE(Has(dir.Read("stout.txt"), "in File access.log"));
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"access.log", "console.out", "stout.txt"}));
}

TEST(ReadFailureEndToEnd, SelectionRejectsALogWhoseFirstBytesCannotBeRead) {
  for (const char* settings :
       {"LA_READ_FAIL_AFTER=0", "LA_READ_FAIL_AFTER=40"}) {
    SCOPED_TRACE(settings);
    TempDir dir;
    dir.Write("access.log", LogWithLateLines());
    // The report after it finds no log selected.
    EXPECT_EQ(
        RunWithShim(dir, "file\\naccess.log\\nreport\\n \\nexit\\n", settings),
        0);
    const std::string console = dir.Read("console.out");
    EXPECT_TRUE(Has(console, "--- File Name Invalid ---")) << console;
    EXPECT_FALSE(Has(console, "Invalid Format"));
    EXPECT_FALSE(dir.Exists("report.txt"));
  }
}

}  // namespace
}  // namespace la
