// Clean runs through the real program: with its keyboard on a pipe, with a
// log that fails or shrinks during the copy (the preloaded read_fail_shim),
// and with a log changed while the name of the copy is asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

TEST(CleanEndToEnd, PipedCleanWritesTheCopyAndSelectsIt) {
  TempDir dir;
  const std::string visitor =
      "192.0.2.10 - - [03/Mar/2025:09:12:01 +0000] \"GET / HTTP/1.1\" 200 "
      "1234 \"-\" \"Mozilla/5.0\"\r\n";
  const std::string near_miss =
      "192.0.2.100 - - [03/Mar/2025:09:12:02 +0000] \"GET /a.htm HTTP/1.1\" "
      "200 99 \"-\" \"Mozilla/5.0\"\r\n";
  dir.Write("access.log",
            visitor +
                "192.0.2.1 - - [03/Mar/2025:09:12:03 +0000] \"GET /robots.txt "
                "HTTP/1.1\" 200 10 \"-\" \"Crawler/1.0\"\r\n" +
                near_miss +
                "198.51.100.7 - - [03/Mar/2025:09:12:04 +0000] \"GET /b.htm "
                "HTTP/1.1\" 200 10 \"http://192.0.2.1/\" \"Mozilla/5.0\"\r\n");
  // A search after the clean names the selected file in stout.txt.
  const std::string command =
      "cd '" + dir.Path() +
      "' && printf 'file\\naccess.log\\nclean\\nclean.log\\nnobody\\n "
      "\\nexit\\n' | '" +
      LA_BINARY + "' > console.out 2>&1";
  const int result = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(result));
  EXPECT_EQ(WEXITSTATUS(result), 0);
  EXPECT_EQ(dir.Read("clean.log"), visitor + near_miss);
  const std::string console = dir.Read("console.out");
  EXPECT_NE(console.find("1  Crawlers found"), std::string::npos);
  EXPECT_NE(console.find("--- Creating File clean.log ---"), std::string::npos);
  EXPECT_NE(dir.Read("stout.txt").find("in File clean.log"), std::string::npos);
}

// A log of some 300 KB: a crawler's robots line, then visitors and every
// tenth line the crawler's.
std::string LogOfACrawlerAndVisitors() {
  std::string log = LogLine("pc7.bot.example", "03", "/robots.txt");
  for (int i = 1; log.size() < 300000; ++i) {
    log += LogLine(i % 10 == 0 ? "pc7.bot.example" : "192.0.2.10", "04",
                   "/page" + std::to_string(i) + ".html");
  }
  return log;
}

// The lines of `log` without the crawler's.
std::string WithoutTheCrawler(const std::string& log) {
  return LinesWhere(log, [](std::string_view line) {
    return line.find("pc7.bot.example") == std::string_view::npos;
  });
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CleanEndToEnd, CopyPassThatFailsWritesNothingAndKeepsTheSelection) {
  const std::string log = LogOfACrawlerAndVisitors();
  // The shim counts the bytes the file selection reads (the first 4096, to
  // recognise the format), then the scan's (the first 4096 again, but for
  // the 4 its open read already, then the log); the copy judges lines in the
  // format the scan read the log in.
  const long long before_copy =
      4096 + 4092 + static_cast<long long>(log.size());
  struct Case {
    std::string settings;
    std::string status;
  };
  const Case cases[] = {
      {"LA_READ_FAIL_AFTER=" + std::to_string(before_copy + 150000),
       "--- Cannot read access.log after 150000 bytes: Input/output error ---"},
      {"LA_READ_TRUNCATE_AFTER=" + std::to_string(before_copy + 150000) +
           " LA_READ_TRUNCATE_TO=100000",
       "--- access.log changed while it was read ---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    TempDir dir;
    dir.Write("access.log", log);
    dir.Write("clean.log", "previous\n");
    // After the clean, a search names the selected log in stout.txt.
    const std::string command =
        "cd '" + dir.Path() +
        "' && printf 'file\\naccess.log\\nclean\\nclean.log\\nnobody\\n "
        "\\nexit\\n' | LD_PRELOAD='" +
        LA_NO_SLEEP_SHIM + ":" + LA_READ_FAIL_SHIM +
        "' ASAN_OPTIONS=verify_asan_link_order=0 "
        "LA_READ_FAIL_PATH=access.log " +
        c.settings + " '" + LA_BINARY + "' > console.out 2>&1";
    const int result = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 0);
    const std::string console = dir.Read("console.out");
    EXPECT_TRUE(Has(console, "--- Creating File clean.log ---")) << console;
    EXPECT_TRUE(Has(console, c.status)) << console;
    EXPECT_EQ(dir.Read("clean.log"), "previous\n");
    EXPECT_TRUE(Has(dir.Read("stout.txt"), "in File access.log"));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"access.log", "clean.log",
                                                  "console.out", "stout.txt"}));
  }
}

TEST(CleanEndToEnd, LogChangedWhileTheNameIsAskedFor) {
  const std::string log = LogOfACrawlerAndVisitors();
  const std::string late = LogLine("192.0.2.77", "05", "/late.html");
  struct Case {
    const char* name;
    void (*change)(const TempDir& dir, const std::string& log,
                   const std::string& late);
    bool written;  // else the log is reported as changed
  };
  const Case cases[] = {
      {"appended to",
       [](const TempDir& dir, const std::string& log, const std::string& late) {
         dir.Write("access.log", log + late);
       },
       true},
      {"renamed over",
       [](const TempDir& dir, const std::string& log, const std::string& late) {
         dir.Write("other.log", late + log);
         std::filesystem::rename(dir.Path() + "/other.log",
                                 dir.Path() + "/access.log");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("access.log", log);
    // The keyboard is a pipe the test writes in two goes: the name of the
    // copy only once the program asks for it.
    const std::string command =
        "cd '" + dir.Path() + "' && '" + LA_BINARY + "' > console.out 2>&1";
    FILE* keyboard = ::popen(command.c_str(), "w");
    ASSERT_NE(keyboard, nullptr);
    std::fputs("file\naccess.log\nclean\n", keyboard);
    std::fflush(keyboard);
    bool asked = false;
    for (int wait = 0; wait < 1000 && !asked; ++wait) {
      ::usleep(10000);
      asked = Has(dir.Read("console.out"), "Crawlers found");
    }
    EXPECT_TRUE(asked);
    c.change(dir, log, late);
    std::fputs("clean.log\nexit\n", keyboard);
    const int status = ::pclose(keyboard);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string console = dir.Read("console.out");
    if (c.written) {
      EXPECT_TRUE(Has(console, "Current File = clean.log")) << console;
      EXPECT_TRUE(dir.Read("clean.log") == WithoutTheCrawler(log));
    } else {
      EXPECT_TRUE(Has(console, "--- access.log changed while it was read ---"))
          << console;
      EXPECT_TRUE(Has(console, "Current File = access.log")) << console;
      EXPECT_FALSE(dir.Exists("clean.log"));
      EXPECT_EQ(dir.Names(),
                (std::set<std::string>{"access.log", "console.out"}));
    }
  }
}

}  // namespace
}  // namespace la
