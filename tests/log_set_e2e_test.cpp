// The real program started on several logs, as a shell pattern gives them:
// one log set, read oldest first; a file of it that fails or shrinks while a
// command reads it is named in the status line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Runs `command_line` (a shell command line, in which "LA" stands for the
// program) in `dir` with `keys` piped in and the shims preloaded with
// `settings` in the environment; the console output goes to console.out.
// Returns the exit status.
int RunInShell(const TempDir& dir, const std::string& keys,
               const std::string& command_line,
               const std::string& settings = "") {
  std::string line = command_line;
  line.replace(line.find("LA"), 2, std::string("'") + LA_BINARY + "'");
  const std::string command = "cd '" + dir.Path() + "' && printf '" + keys +
                              "' | LD_PRELOAD='" + LA_NO_SLEEP_SHIM + ":" +
                              LA_READ_FAIL_SHIM +
                              "' ASAN_OPTIONS=verify_asan_link_order=0 " +
                              settings + " " + line + " > console.out 2>&1";
  const int result = std::system(command.c_str());
  return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Day `day`'s log: a visitor per line, `lines` lines.
std::string DayLog(int day, int lines) {
  std::string log;
  char day_text[3];
  std::snprintf(day_text, sizeof day_text, "%02d", day);
  for (int i = 0; i < lines; ++i) {
    log += LogLine(
        "pc" + std::to_string(i % 7) + ".day" + std::to_string(day) +
            ".example",
        day_text,
        "/d" + std::to_string(day) + "-page" + std::to_string(i) + ".html");
  }
  return log;
}

TEST(LogSetEndToEnd, ReportOfARotatedLogsPatternIsTheReportOfTheirJoin) {
  TempDir dir;
  // Twelve rotations and the current log: the shell sorts access.log.10
  // before access.log.2, the program reads them oldest first.
  std::string joined;
  for (int rotation = 12; rotation >= 0; --rotation) {
    const std::string log = DayLog(13 - rotation, 20 + rotation);
    joined += log;
    dir.Write(
        rotation == 0 ? "access.log" : "access.log." + std::to_string(rotation),
        log);
  }
  ASSERT_EQ(RunInShell(dir, "report\\n", "LA access.log*"), 0);
  const std::string set_report = dir.Read("report.txt");
  EXPECT_TRUE(
      Has(dir.Read("console.out"), "Current File = access.log (+12 older)"));

  TempDir one;
  one.Write("joined.log", joined);
  ASSERT_EQ(RunInShell(one, "report\\n", "LA joined.log"), 0);
  const std::string one_report = one.Read("report.txt");
  ASSERT_NE(one_report, "");
  EXPECT_EQ(set_report.substr(0, set_report.find("\r\n")),
            "Log for file 'access.log (+12 older)'");
  EXPECT_EQ(set_report.substr(set_report.find("\r\n")),
            one_report.substr(one_report.find("\r\n")));
}

// Bytes of a file of the set read before a command's scan reads it: the
// selection's read of the head (for the format and the first record), the
// first 4096 bytes of a log of short lines. The command reads it no more:
// the file is unchanged, and the scan reads it in the format found then.
constexpr long long kReadBeforeScan = 4096;
constexpr long long kFailAt = 100000;

TEST(LogSetEndToEnd, FileThatFailsOrShrinksIsNamedAndTheCommandGivesNothing) {
  struct Case {
    const char* what;
    std::string settings;
    std::string status;
  };
  const std::string at = std::to_string(kReadBeforeScan + kFailAt);
  const Case cases[] = {
      {"fails", "LA_READ_FAIL_AFTER=" + at,
       "--- Cannot read access.log.1 after 100000 bytes: Input/output error "
       "---"},
      {"shrinks", "LA_READ_TRUNCATE_AFTER=" + at + " LA_READ_TRUNCATE_TO=5000",
       "--- access.log.1 changed while it was read ---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("access.log.2", DayLog(1, 100));
    dir.Write("access.log.1", DayLog(2, 2000));
    dir.Write("access.log", DayLog(3, 100));
    // Only the middle file goes wrong.
    const std::string settings = "LA_READ_FAIL_PATH=access.log.1 " + c.settings;

    ASSERT_EQ(
        RunInShell(dir, "report\\n \\nexit\\n", "LA access.log*", settings), 0);
    std::string console = dir.Read("console.out");
    EXPECT_TRUE(Has(console, c.status)) << console;
    EXPECT_FALSE(dir.Exists("report.txt"));
  }

  // The search keeps what it listed before the failure and gives no totals.
  TempDir dir;
  dir.Write("access.log.2", DayLog(1, 100));
  dir.Write("access.log.1", DayLog(2, 2000));
  dir.Write("access.log", DayLog(3, 100));
  ASSERT_EQ(
      RunInShell(dir, "day\\n \\nexit\\n", "LA access.log*",
                 "LA_READ_FAIL_PATH=access.log.1 LA_READ_FAIL_AFTER=" + at),
      0);
  const std::string results = dir.Read("stout.txt");
  EXPECT_TRUE(Has(results, "d1-page99.html")) << results;  // the oldest file's
  EXPECT_TRUE(Has(results, "d2-page"));
  EXPECT_FALSE(Has(results, "d3-page"));
  EXPECT_FALSE(Has(results, "*** File Complete ***"));
  EXPECT_TRUE(Has(dir.Read("console.out"), "--- Cannot read access.log.1"));
}

}  // namespace
}  // namespace la
