// The HTML page written by the real program, and rendered by a real browser:
// headless Chromium, run as CI runs it (as root, hence without its sandbox).
// The sections of the people-and-bots figures are also rendered from a
// summary made by hand, with hostile texts in every list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "page/page_writer.h"
#include "piped_run.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// One log line of `token` asking for `path` at `time`, sent by `referrer`
// with the user agent `agent`.
std::string Line(const std::string& token, const std::string& time,
                 const std::string& path, const std::string& referrer = "-",
                 const std::string& agent = "Mozilla/5.0") {
  return token + " - - [" + time + " +0000] \"GET " + path +
         " HTTP/1.1\" 200 10 \"" + referrer + "\" \"" + agent + "\"\n";
}

// The UTF-8 form of `code`, a code point from U+0080 to U+FFFF.
std::string Utf8(uint32_t code) {
  std::string out;
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (code & 0x3F));
  return out;
}

// The browser, or an empty text when it is not installed.
std::string Browser() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(name, X_OK) == 0) return name;
  }
  return "";
}

struct Rendered {
  std::string dom;     // the document as the browser built it
  std::string errors;  // what the browser said on standard error
};

// Opens `page` (a file of `dir`) in the headless browser and returns its DOM.
Rendered Render(const TempDir& dir, const std::string& page) {
  const std::string command =
      "cd '" + dir.Path() + "' && '" + Browser() +
      "' --headless --no-sandbox --disable-gpu --enable-logging=stderr "
      "--user-data-dir=browser-profile --dump-dom 'file://" +
      dir.File(page) + "' > dom.html 2> browser.err";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << dir.Read("browser.err");
  return {dir.Read("dom.html"), dir.Read("browser.err")};
}

// The browser's messages about the page: its console and what it refused.
std::string PageErrors(const std::string& errors) {
  std::string lines;
  static const std::regex line(R"(.*(CONSOLE|Refused|Content.Security).*)");
  for (auto it = std::sregex_iterator(errors.begin(), errors.end(), line);
       it != std::sregex_iterator(); ++it) {
    lines += it->str() + "\n";
  }
  return lines;
}

// The totals as the page shows them, by name: digits only.
std::map<std::string, int64_t> Totals(const std::string& dom) {
  std::map<std::string, int64_t> totals;
  static const std::regex total(R"(<li><span>([^<]*)</span>([^<]*)</li>)");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), total);
       it != std::sregex_iterator(); ++it) {
    std::string digits;
    for (char c : (*it)[1].str()) {
      if (c >= '0' && c <= '9') digits += c;
    }
    totals[(*it)[2]] = std::stoll(digits);
  }
  return totals;
}

// The tooltips of the bars of the chart of report.txt's visitors (runs of
// page requests) per date.
std::vector<std::string> DateBars(const std::string& dom) {
  const size_t start =
      dom.find("aria-label=\"Runs of page requests per date\"");
  const std::string chart =
      dom.substr(start, dom.find("</svg>", start) - start);
  std::vector<std::string> bars;
  static const std::regex bar(
      R"(<rect class="bar[^>]*><title>([^<]*)</title>)");
  for (auto it = std::sregex_iterator(chart.begin(), chart.end(), bar);
       it != std::sregex_iterator(); ++it) {
    bars.push_back((*it)[1]);
  }
  return bars;
}

// The element names of `dom`, in order.
std::vector<std::string> Elements(const std::string& dom) {
  static const std::regex tag("<([a-zA-Z][a-zA-Z0-9-]*)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), tag);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// The name of the total of report.txt's visitors.
constexpr const char* kRuns =
    "runs of page requests, as report.txt counts visitors";

class HtmlPageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Browser().empty()) {
      GTEST_SKIP() << "chromium is not installed (./dev install chromium)";
    }
  }
  TempDir dir_;
};

TEST_F(HtmlPageInBrowser, SampleLogShowsFourDatesAddingUpToTheReport) {
  const std::string log =
      std::string(LA_SOURCE_DIR) + "/tests/data/elastic-apache.log";
  const PipedRun page =
      RunPiped(dir_, "", {.args = {"--html", "page.html", log}});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err, "");  // standard error is no terminal: no progress
  EXPECT_EQ(page.out, "");
  const PipedRun report =
      RunPiped(dir_, "file\n" + log + "\nreport\n \nexit\n");
  std::smatch visitors;
  const std::string report_text = dir_.Read("report.txt");
  ASSERT_TRUE(std::regex_search(report_text, visitors,
                                std::regex("Number of visitors =  ([0-9]+)")));

  const Rendered rendered = Render(dir_, "page.html");
  EXPECT_EQ(PageErrors(rendered.errors), "");
  const std::vector<std::string> bars = DateBars(rendered.dom);
  ASSERT_EQ(bars.size(), 4u);
  int64_t sum = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    const std::string date = "2015-05-" + std::to_string(17 + i) + ": ";
    EXPECT_EQ(bars[i].rfind(date, 0), 0u) << bars[i];
    sum += std::stoll(bars[i].substr(date.size()));
  }
  EXPECT_EQ(sum, std::stoll(visitors[1]));
  const std::map<std::string, int64_t> totals = Totals(rendered.dom);
  EXPECT_EQ(totals.at("page requests"), 2109);
  EXPECT_EQ(totals.at(kRuns), std::stoll(visitors[1]));
}

TEST_F(HtmlPageInBrowser, EveryDateOfTheSpanHasABarEmptyOrNot) {
  // Visitors on some days of three months; the days between them are bars
  // too, without visitors. Once as one log, once as three rotated logs, one
  // per month, named in the shell's order rather than the reading order.
  const char* dates[] = {"01/Jan/2024", "02/Jan/2024", "31/Jan/2024",
                         "29/Feb/2024", "15/Mar/2024", "31/Mar/2024"};
  const char* month_files[] = {"access.log.2", "access.log.2", "access.log.2",
                               "access.log.1", "access.log",   "access.log"};
  // 1, 2, 3, 1, 2 and 3 visitors on them.
  std::map<std::string, std::string> rotated;
  std::string log;
  int n = 0;
  for (int i = 0; i < 6; ++i) {
    for (int visitor = 0; visitor <= i % 3; ++visitor) {
      const std::string line = Line("192.0.2." + std::to_string(++n),
                                    std::string(dates[i]) + ":10:00:00", "/");
      log += line;
      rotated[month_files[i]] += line;
    }
  }
  dir_.Write("three-months.log", log);
  for (const auto& [name, text] : rotated) dir_.Write(name, text);
  struct Run {
    std::vector<std::string> args;
    std::string name;  // as the console names the log
  };
  const Run runs[] = {
      {{"--html", "page.html", "three-months.log"}, "three-months.log"},
      {{"--html", "page.html", "access.log.1", "access.log.2", "access.log"},
       "access.log (+2 older)"},
  };
  for (const auto& [args, name] : runs) {
    SCOPED_TRACE(args.back());
    const PipedRun page = RunPiped(dir_, "", {.args = args});
    ASSERT_EQ(page.status, 0) << page.err;
    const Rendered rendered = Render(dir_, "page.html");
    EXPECT_NE(rendered.dom.find("<title>Visitors of " + name + "</title>"),
              std::string::npos);
    EXPECT_NE(rendered.dom.find("<h1>Visitors of " + name + "</h1>"),
              std::string::npos);
    EXPECT_EQ(PageErrors(rendered.errors), "");
    const std::vector<std::string> bars = DateBars(rendered.dom);
    ASSERT_EQ(bars.size(), 31u + 29u + 31u);
    EXPECT_EQ(bars.front(), "2024-01-01: 1 run");
    EXPECT_EQ(bars[1], "2024-01-02: 2 runs");
    EXPECT_EQ(bars[2], "2024-01-03: 0 runs");
    EXPECT_EQ(bars.back(), "2024-03-31: 3 runs");
    EXPECT_EQ(Totals(rendered.dom).at(kRuns), n);
  }
  // The set's files are named in their reading order, oldest first.
  const std::string page = dir_.Read("page.html");
  const size_t oldest = page.find("<q>access.log.2</q>");
  const size_t middle = page.find("<q>access.log.1</q>");
  const size_t newest = page.find("<q>access.log</q>");
  ASSERT_NE(newest, std::string::npos);
  EXPECT_LT(oldest, middle);
  EXPECT_LT(middle, newest);
}

TEST_F(HtmlPageInBrowser, HostileLogShowsItsTextAsText) {
  const std::string time = "17/May/2015:10:00:00";
  // The invisible characters that can reorder, hide or break text: each
  // shows as its code.
  const uint32_t hidden_codes[] = {
      0x00AD, 0x061C, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2028,
      0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2060, 0x2061,
      0x2062, 0x2063, 0x2064, 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF};
  std::string hidden, hidden_shown;
  for (const uint32_t code : hidden_codes) {
    const std::string utf8 = Utf8(code);
    hidden += utf8;
    char shown[16];
    std::snprintf(shown, sizeof shown, "U+%04X", code);
    hidden_shown += "\u27e8" + std::string(shown) + "\u27e9";
  }
  // Referrers and user agents hostile too (their hosts and families go to
  // the page), and a bot's agent; the harmless log has one of each as well.
  const std::string log =
      Line("<script>alert(1)</script>", time, "/<b>bold</b>.html",
           "http://<script>alert(4)</script>/", "<script>alert(5)</script>") +
      Line("\"><img/src=x/onerror=alert(2)>", time, "/</svg></table>.html",
           "https://'><svg/onload=alert(6)>/", "'><svg/onload=alert(7)>") +
      Line("'><svg/onload=alert(3)>", time, "/&#x3C;script&#x3E;.html",
           "http://&#x3C;script&#x3E;/", "Googlebot/2.1 <b>bot</b>") +
      Line("ctl\x01\x1b[31m\x7f", time, "/robots.txt",
           "http://ctl\x01\x1b[31m\x7f/", "ctl\x01\x1b[31m\x7f") +
      Line("bad\xff\xc3(utf8", time, "/caf\xc3\xa9\xe0\x80.htm",
           "http://bad\xff\xc3(utf8/", "bad\xff\xc3(utf8") +
      Line("hidden" + hidden, time, "/\u202eevil\u202c.htm",
           "http://hidden" + hidden + "/", "hidden" + hidden);
  dir_.Write("hostile.log", log);
  dir_.Write(
      "plain.log",
      Line("a", time, "/b.html", "http://a.example/", "agent-a") +
          Line("c", time, "/d.html", "https://c.example/", "agent-c") +
          Line("e", time, "/f.html", "http://e.example/",
               "Googlebot/2.1 plain") +
          Line("g", time, "/robots.txt", "http://g.example/", "agent-g") +
          Line("h", time, "/i.htm", "http://h.example/", "agent-h") +
          Line("j", time, "/k.htm", "http://j.example/", "agent-j"));
  ASSERT_EQ(
      RunPiped(dir_, "", {.args = {"--html", "hostile.html", "hostile.log"}})
          .status,
      0);
  ASSERT_EQ(RunPiped(dir_, "", {.args = {"--html", "plain.html", "plain.log"}})
                .status,
            0);
  const Rendered hostile = Render(dir_, "hostile.html");
  const Rendered plain = Render(dir_, "plain.html");
  EXPECT_EQ(PageErrors(hostile.errors), "");
  // The same elements as the page of a harmless log of the same shape.
  EXPECT_EQ(Elements(hostile.dom), Elements(plain.dom));
  for (const char* text :
       {"&lt;script&gt;alert(1)&lt;/script&gt;",
        "\"&gt;&lt;img/src=x/onerror=alert(2)&gt;",
        "/&lt;/svg&gt;&lt;/table&gt;.html", "/&amp;#x3C;script&amp;#x3E;.html",
        "ctl\u2401\u241b[31m\u2421", "bad\ufffd\ufffd(utf8",
        "/caf\xc3\xa9\ufffd\ufffd.htm",
        "/\u27e8U+202E\u27e9evil\u27e8U+202C\u27e9.htm"}) {
    EXPECT_NE(hostile.dom.find(text), std::string::npos) << text;
  }
  EXPECT_NE(hostile.dom.find("hidden" + hidden_shown), std::string::npos);
  for (const uint32_t code : hidden_codes) {
    EXPECT_EQ(hostile.dom.find(Utf8(code)), std::string::npos) << code;
  }
  const std::map<std::string, int64_t> totals = Totals(hostile.dom);
  EXPECT_EQ(totals.at("page requests"), 5);
  EXPECT_EQ(totals.at("robots requesters"), 1);
}

// A summary whose people-and-bots lists each hold `texts`, one a row, on
// two dates.
PageSummary FiguresSummaryOf(const std::vector<std::string>& texts) {
  PageSummary summary;
  summary.log_name = "access.log";
  summary.logs = {"access.log"};
  summary.log_count = 1;
  summary.made_at = "2026-12-15 01:00 UTC";
  summary.program = "log-analyser";
  figures::FiguresSummary& figures = summary.figures;
  figures.totals = {.records = 40, .requests = 30, .bot_requests = 10};
  figures.dates = {{.day = 16572, .requests = 30, .unique_visitors = 3},
                   {.day = 16574, .bot_requests = 10, .bytes = 1234567}};
  figures.views_by_hour[9] = 12;
  figures.status = {{200, 30}, {404, 10}};
  for (figures::FigureList* list :
       {&figures.not_found, &figures.server_errors, &figures.pages,
        &figures.referrers, &figures.browsers, &figures.systems,
        &figures.bots}) {
    for (const std::string& text : texts) list->rows.push_back({text, 1});
    list->more = 2;
  }
  for (const std::string& text : texts) figures.hosts.push_back({text, 2, 1});
  figures.hosts_more = 2;
  return summary;
}

TEST_F(HtmlPageInBrowser, FiguresListsShowHostileTextsAsText) {
  struct Hostile {
    std::string text;
    std::string shown;  // as the browser's DOM holds it
  };
  const std::vector<Hostile> hostile = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(2)>",
       "\"&gt;&lt;img src=x onerror=alert(2)&gt;"},
      {"'><svg onload=alert(3)>", "'&gt;&lt;svg onload=alert(3)&gt;"},
      {"</td></table></section><b>",
       "&lt;/td&gt;&lt;/table&gt;&lt;/section&gt;&lt;b&gt;"},
      {"&#x3C;script&#x3E;", "&amp;#x3C;script&amp;#x3E;"},
      {"ctl\x01\x1b[31m\x7f", "ctl\u2401\u241b[31m\u2421"},
      {"bad\xff\xc3(utf8", "bad\ufffd\ufffd(utf8"},
      {"\u202eevil\u202c", "\u27e8U+202E\u27e9evil\u27e8U+202C\u27e9"},
  };
  std::vector<std::string> texts, plain_texts;
  for (const Hostile& h : hostile) {
    texts.push_back(h.text);
    plain_texts.push_back("plain" + std::to_string(plain_texts.size()));
  }
  dir_.Write("hostile.html", WritePage(FiguresSummaryOf(texts)));
  dir_.Write("plain.html", WritePage(FiguresSummaryOf(plain_texts)));
  const Rendered rendered = Render(dir_, "hostile.html");
  const Rendered plain = Render(dir_, "plain.html");
  EXPECT_EQ(PageErrors(rendered.errors), "");
  EXPECT_EQ(PageErrors(plain.errors), "");
  EXPECT_EQ(Elements(rendered.dom), Elements(plain.dom));
  for (const char* id : {"not-found", "server-errors", "pages", "referrers",
                         "browsers", "systems", "bots", "hosts"}) {
    SCOPED_TRACE(id);
    const size_t start =
        rendered.dom.find("<section id=\"" + std::string(id) + "\">");
    ASSERT_NE(start, std::string::npos);
    const std::string section = rendered.dom.substr(
        start, rendered.dom.find("</section>", start) - start);
    for (const Hostile& h : hostile) {
      EXPECT_NE(section.find(">" + h.shown + "<"), std::string::npos)
          << h.shown;
    }
    EXPECT_NE(section.find("and 2 more"), std::string::npos);
  }
  // The sections of the dates, hours and status codes are there too.
  for (const char* id : {"totals", "unique-visitors", "dates", "status-dates",
                         "hours", "status", "report"}) {
    EXPECT_NE(rendered.dom.find("<section id=\"" + std::string(id) + "\">"),
              std::string::npos)
        << id;
  }
  EXPECT_NE(rendered.dom.find("<title>2015-05-18: 0 unique visitors</title>"),
            std::string::npos);
}

TEST(HtmlPageEndToEnd, FailuresLeaveTheOldPageAndSayWhyInOneLine) {
  TempDir dir;
  dir.Write("access.log", Line("192.0.2.1", "17/May/2015:10:00:00", "/"));
  dir.Write("other.log", Line("192.0.2.2", "16/May/2015:10:00:00", "/"));
  dir.Write("empty.log", "");
  // Files that are no logs: none of their lines has a log line's shape,
  // though a program's bytes hold lines that begin as a common line does.
  dir.Write("passwd",
            "root:x:0:0:root:/root:/bin/bash\n"
            "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n");
  dir.Write("program", std::string("\x7f"
                                   "ELF\x02\x01\x01\0\0\0\n"
                                   "\0\x03\0>\0 a b [\x01\x90 ]\n"
                                   "x y z [ ] \xff\xfe\n\0\0\0\0",
                                   44));
  dir.Write("no-time.log", "192.0.2.1 - - [yesterday] \"GET / HTTP/1.1\"\n");
  dir.Write("page.html", "old page");
  mkdir((dir.Path() + "/folder").c_str(), 0755);
  const std::string no_log =
      "' is no log: none of its first lines is in a format this program "
      "reads (common log, vhost_combined, syslog-wrapped, W3C extended, "
      "Caddy JSON, nginx ISO 8601, AWS ALB, AWS ELB, AWS S3, Google Cloud "
      "Storage or Squid); try --log-format (see --help)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // its start
  };
  const Case cases[] = {
      {{"--html", "page.html", "missing.log"},
       1,
       "log-analyser: 'missing.log' is no log that can be read"},
      {{"--html", "page.html", "empty.log"},
       1,
       "log-analyser: 'empty.log' is no log that can be read"},
      {{"--html", "folder", "access.log"},
       1,
       "log-analyser: cannot write folder: "},
      {{"--html", "access.log", "access.log"},
       1,
       "log-analyser: cannot write access.log: it is a log read"},
      // A set with one file that is no log is none.
      {{"--html", "page.html", "access.log", "empty.log"},
       1,
       "log-analyser: 'empty.log' is no log that can be read"},
      {{"--html", "other.log", "other.log", "access.log"},
       1,
       "log-analyser: cannot write other.log: it is a log read"},
      {{"--html", "page.html"}, 2, "log-analyser: --html needs a LOG\nUsage:"},
      {{"--html", "page.html", "passwd"}, 1, "log-analyser: 'passwd" + no_log},
      {{"--html", "page.html", "program"},
       1,
       "log-analyser: 'program" + no_log},
      {{"--html", "page.html", "no-time.log"},
       1,
       "log-analyser: 'no-time.log" + no_log},
      {{"--html", "-", "access.log", "passwd"},
       1,
       "log-analyser: 'passwd" + no_log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    const PipedRun run = RunPiped(dir, "", {.args = c.args});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(dir.Read("page.html"), "old page");
  }
  EXPECT_EQ(dir.Read("access.log"),
            Line("192.0.2.1", "17/May/2015:10:00:00", "/"));
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{
                "access.log", "empty.log", "folder", "no-time.log", "other.log",
                "page.html", "passwd", "program", "stdout.txt", "stderr.txt"}));
}

TEST(HtmlPageEndToEnd, LogTheFileCommandWarnsOfGetsTheWarningAndItsPage) {
  TempDir dir;
  // Log lines without the " - - " the file command looks for, and one that
  // has them after lines of no format.
  dir.Write("users.log",
            "192.0.2.1 id jane [17/May/2015:10:00:00 +0000] \"GET / "
            "HTTP/1.1\" 200 1\n");
  dir.Write("late.log", std::string(100, '#') + "\n" +
                            Line("192.0.2.2", "17/May/2015:11:00:00", "/"));
  dir.Write("access.log", Line("192.0.2.3", "17/May/2015:12:00:00", "/"));
  struct Case {
    std::vector<std::string> logs;
    std::string err;
    int64_t page_requests;  // one a line
  };
  const Case cases[] = {
      {{"users.log"},
       "log-analyser: 'users.log': Warning File has an Invalid Format; try "
       "--log-format (see --help)\n",
       1},
      {{"late.log", "access.log", "users.log"},
       "log-analyser: 'late.log': Warning File has an Invalid Format; try "
       "--log-format (see --help)\n"
       "log-analyser: 'users.log': Warning File has an Invalid Format; try "
       "--log-format (see --help)\n",
       3},
      {{"access.log"}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logs.front());
    std::vector<std::string> args = {"--html", "page.html"};
    args.insert(args.end(), c.logs.begin(), c.logs.end());
    std::remove(dir.File("page.html").c_str());
    const PipedRun run = RunPiped(dir, "", {.args = args});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    const std::map<std::string, int64_t> totals = Totals(dir.Read("page.html"));
    EXPECT_EQ(totals.at("page requests"), c.page_requests);
  }
}

TEST(HtmlPageEndToEnd, DashWritesThePageToStandardOutput) {
  TempDir dir;
  dir.Write("access.log", Line("192.0.2.1", "17/May/2015:10:00:00", "/"));
  const PipedRun run =
      RunPiped(dir, "", {.args = {"--html", "-", "access.log"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(run.out.find("</html>\n"), std::string::npos);
  EXPECT_FALSE(dir.Exists("-"));
}

}  // namespace
}  // namespace la
