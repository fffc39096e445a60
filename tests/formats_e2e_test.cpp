// Logs of other servers' formats through the real program: the same
// requests written in each format give the same results as in the common
// format. For each log of a table (a generated one, the real server's log
// the project ships, and those of the folder LA_REAL_LOG_DIR names, when
// set), the well-formed lines with their times in UTC are the reference;
// written in each format by the converter (tests/convert), the address
// search, the item search and the report give the same stout.txt and
// report.txt apart from the line that names the file, and the clean keeps
// the same records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/log_convert.h"
#include "piped_run.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// A common-format log with the kinds of lines a site's log holds: numeric,
// dashed, named and IPv6 clients, crawlers that fetch robots.txt, folders,
// pages, texts and media, queries that name an address, time zones, and
// lines that are not well-formed (which the reference leaves out).
std::string GeneratedLog() {
  const char* tokens[] = {"192.0.2.1",
                          "192.0.2.10",
                          "192.0.2.100",
                          "198-51-100-7",
                          "pc7.isp.example",
                          "crawl-66.bot.example",
                          "2001:db8::1",
                          "203.0.113.9",
                          "ws17.office.example.co.uk",
                          "spider.search.example"};
  const char* paths[] = {"/",
                         "/docs/",
                         "/docs/a.html",
                         "/robots.txt",
                         "/b.htm?q=1&ip=192.0.2.1",
                         "/notes.txt",
                         "/m/film.avi",
                         "/s.php?x=<192.0.2.10>",
                         "/img/logo.png",
                         "/docs/caf%C3%A9.htm"};
  const char* agents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "-",
                          "Bot/2.1 (+http://crawl-66.bot.example/)",
                          "Feed & \\\"Reader\\\""};
  const char* zones[] = {"+0000", "+0100", "-0500", "+0530"};
  std::string log;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    const int day = 1 + i / 120;
    char time[40];
    std::snprintf(time, sizeof time, "%02d/Mar/2024:%02d:%02d:%02d %s", day,
                  static_cast<int>(next(24)), static_cast<int>(next(60)),
                  static_cast<int>(next(60)), zones[next(4)]);
    const std::string token = tokens[next(10)];
    std::string path = paths[next(10)];
    if (token.find("bot") != std::string::npos && next(3) == 0) {
      path = "/robots.txt";
    }
    if (i % 500 == 7) {
      log += "anon-203-0-113-0.isp.example - - [" + std::string(time) +
             "] \"GET / HTTP/1.1\" 200 1 \"-\" \"-\"\n";
      continue;
    }
    if (i % 500 == 9) {
      log += token + " - - [" + time + "] \"-\" 400 0 \"-\" \"-\"\n";
      continue;
    }
    log += token + (next(7) == 0 ? " - frank [" : " - - [") + time +
           "] \"GET " + path + " HTTP/1.1\" 200 " +
           std::to_string(next(90000)) + " \"http://" + tokens[next(10)] +
           "/from\" \"" + agents[next(4)] + "\"\n";
  }
  return log;
}

struct LogCase {
  std::string name;
  std::string text;
};

std::vector<LogCase> Logs() {
  std::vector<LogCase> logs = {{"generated", GeneratedLog()}};
  std::ifstream shipped(std::string(LA_SOURCE_DIR) +
                        "/tests/data/elastic-apache.log");
  std::stringstream text;
  text << shipped.rdbuf();
  logs.push_back({"elastic-apache.log", text.str()});
  if (const char* dir = std::getenv("LA_REAL_LOG_DIR")) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      std::stringstream real;
      real << in.rdbuf();
      logs.push_back({entry.path().filename().string(), real.str()});
    }
  }
  return logs;
}

// What one log gives: stout.txt of an address and of an item search and
// report.txt, without the line that names the file; the clean's copy; the
// console of the first run.
struct Results {
  std::string address, item, report, copy, console;
};

std::string WithoutFirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(end + 1);
}

// `args`: the command line, before the commands typed (--log-format).
Results RunCommands(const std::string& log, const std::string& term,
                    const std::string& item,
                    const std::vector<std::string>& args = {}) {
  TempDir dir;
  dir.Write("access.log", log);
  Results results;
  PipedRunOptions options;
  options.args = args;
  const PipedRun address =
      RunPiped(dir, "file\naccess.log\n" + term + "\n \nexit\n", options);
  EXPECT_EQ(address.status, 0);
  results.console = address.out;
  results.address = WithoutFirstLine(dir.Read("stout.txt"));
  EXPECT_EQ(
      RunPiped(dir, "file\naccess.log\n" + item + "\n \nreport\n \nexit\n",
               options)
          .status,
      0);
  results.item = WithoutFirstLine(dir.Read("stout.txt"));
  results.report = WithoutFirstLine(dir.Read("report.txt"));
  EXPECT_EQ(RunPiped(dir, "file\naccess.log\nclean\ncopy.log\nexit\n", options)
                .status,
            0);
  results.copy = dir.Read("copy.log");
  return results;
}

// The lines of `text` that do not begin with "#" (a W3C log's directives)
// or with a Cloud Storage log's header.
std::vector<std::string> RecordLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#") && !line.starts_with("\"time_micros\"")) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(FormatsEndToEnd, EachFormatGivesTheResultsOfTheCommonFormat) {
  for (const LogCase& log : Logs()) {
    SCOPED_TRACE(log.name);
    const std::string reference =
        convert::ConvertText(log.text, convert::Target::kReference);
    ASSERT_FALSE(reference.empty());
    // The first client and the first folder of the reference.
    const std::string term = reference.substr(0, reference.find(' '));
    const size_t path_at = reference.find(" /") + 1;
    const std::string item = reference.substr(
        path_at, reference.find_first_of("/ ?", path_at + 1) - path_at);
    const Results all_fields = RunCommands(reference, term, item);
    ASSERT_NE(all_fields.address.find("Site Visit"), std::string::npos);
    // The generated log's crawlers take lines out of the copy.
    if (log.name == "generated") {
      ASSERT_FALSE(all_fields.copy.empty());
      ASSERT_LT(all_fields.copy.size(), reference.size());
    }
    for (const char* name :
         {"vhost", "syslog", "syslog-pri", "syslog5424", "rsyslog", "w3c",
          "caddy", "alb", "elb", "s3", "nginx-iso8601", "squid", "cloudstorage",
          "nginx-string", "apache-string"}) {
      SCOPED_TRACE(name);
      const convert::Target target = *convert::TargetNamed(name);
      // A format that does not write the referrer (or the agent) gives the
      // results of the reference without them.
      convert::Options without;
      without.without_referrer = target == convert::Target::kAlb ||
                                 target == convert::Target::kElb ||
                                 target == convert::Target::kSquid;
      without.without_agent = target == convert::Target::kSquid;
      const Results& expected =
          without.without_referrer
              ? RunCommands(
                    convert::ConvertText(reference, convert::Target::kReference,
                                         without),
                    term, item)
              : all_fields;
      // The lines a format string describes are read with it.
      const std::string_view format = convert::FormatStringOf(target);
      std::vector<std::string> args;
      if (!format.empty()) args = {"--log-format", std::string(format)};
      const Results got = RunCommands(convert::ConvertText(reference, target),
                                      term, item, args);
      EXPECT_NE(got.console.find("--- Format: "), std::string::npos);
      EXPECT_EQ(got.console.find("skipped"), std::string::npos);
      EXPECT_EQ(got.address, expected.address);
      EXPECT_EQ(got.item, expected.item);
      EXPECT_EQ(got.report, expected.report);
      // The clean keeps the same records, and a W3C log's directives.
      if (target == convert::Target::kW3c && !got.copy.empty()) {
        EXPECT_TRUE(got.copy.starts_with("#Software: "));
      }
      const std::vector<std::string> kept = RecordLines(got.copy);
      const std::vector<std::string> expected_kept =
          RecordLines(convert::ConvertText(expected.copy, target));
      // Only where the format's escaping joins an identity to a letter or
      // digit (as "\u0026" before an address) may a line be kept that the
      // common format's clean leaves out.
      const std::multiset<std::string> kept_set(kept.begin(), kept.end());
      std::multiset<std::string> extra = kept_set;
      for (const std::string& line : expected_kept) {
        const auto found = extra.find(line);
        EXPECT_NE(found, extra.end()) << "dropped: " << line;
        if (found != extra.end()) extra.erase(found);
      }
      for (const std::string& line : extra) {
        EXPECT_NE(line.find("\\u"), std::string::npos) << "kept: " << line;
      }
    }
  }
}

// A log of a layout recognition takes for another: an ISO time in the
// brackets of combined lines. Without --log-format its times are lost; with
// the string it is read whole, on the console and into the page, and a line
// not in the format is counted and said, not warned of.
TEST(FormatsEndToEnd, LogFormatForcesTheFormatOfEveryLog) {
  TempDir dir;
  dir.Write("iso.log",
            "192.0.2.1 - - [2026-10-10T13:55:36+02:00] \"GET /a.html "
            "HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0\"\n"
            "192.0.2.2 - - [2026-10-11T13:55:36+02:00] \"GET /b.html "
            "HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0\"\n"
            "a line of no format\n");
  const std::string format =
      "$remote_addr - $remote_user [$time_iso8601] \"$request\" $status "
      "$body_bytes_sent \"$http_referer\" \"$http_user_agent\"";
  PipedRunOptions options;
  options.args = {"--log-format", format};
  const PipedRun search =
      RunPiped(dir, "file\niso.log\n192.0.2\n \nexit\n", options);
  EXPECT_EQ(search.status, 0);
  EXPECT_NE(search.out.find("--- Format: nginx log_format string ---"),
            std::string::npos);
  EXPECT_EQ(search.out.find("Invalid Format"), std::string::npos);
  EXPECT_NE(search.out.find("1 line not in the nginx log_format format"),
            std::string::npos)
      << search.out;
  EXPECT_NE(dir.Read("stout.txt").find("10/Oct/2026:13:55:36 +0200"),
            std::string::npos);
  options.args.insert(options.args.end(), {"--json", "-", "iso.log"});
  const PipedRun json = RunPiped(dir, "", options);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  EXPECT_NE(json.out.find("\"records\": 2,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"unreadable_times\": 0,"), std::string::npos);
}

// A FORMAT that cannot be read ends the run at once: status 2 and one line.
TEST(FormatsEndToEnd, BadLogFormatSaysWhatAndWhereInOneLine) {
  TempDir dir;
  dir.Write("nginx.conf", "log_format main '$remote_addr [$time_local]';\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--log-format", "%h %{Referer}x %t", "a.log"},
       "log-analyser: --log-format: unknown directive '%x' at column 4\n"},
      {{"--log-format", "%h %{User-Agent", "a.log"},
       "log-analyser: --log-format: unclosed '{' at column 5\n"},
      {{"--log-format-from", "nginx.conf:mine", "--html", "p.html", "a.log"},
       "log-analyser: --log-format-from: nginx.conf has no log_format named "
       "'mine' (it names: main)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    PipedRunOptions options;
    options.args = c.args;
    const PipedRun run = RunPiped(dir, "", options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace la
