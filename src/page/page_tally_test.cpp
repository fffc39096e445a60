#include "page/page_tally.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page/json_writer.h"
#include "page/page_writer.h"
#include "report/report.h"
#include "scanner/handed_records.h"
#include "scanner/log_input.h"
#include "scanner/scanner.h"
#include "state/text.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// One log line of `token` asking for `path` at `time`.
std::string Line(const std::string& token, const std::string& time,
                 const std::string& path) {
  // The time goes in unchecked, which lets a test write one that is no date, such as
  // "xx/May/2015:12:00:00".
  return token + " - - [" + time + " +0200] \"GET " + path +
         " HTTP/1.1\" 200 10 \"-\" \"Mozilla/5.0\"\n";
}

// Days since 1970-01-01, the epoch of sys_days, so neighbouring dates differ by one across a
// month's end too: 30 April 2015 is 16555 and 1 May 2015 is 16556.
int32_t Day(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      std::chrono::sys_days(std::chrono::year(y) / m / d)
          .time_since_epoch()
          .count());
}

// Reads `log` as the page does and gathers its figures, counted in
// `shards` shards.
PageSummary TallyOf(const std::string& log,
                    size_t shards = figure_shards::DefaultShards()) {
  TempDir dir;
  const std::string path = dir.Write("access.log", log);
  ProgramState state;
  std::string error;
  EXPECT_TRUE(LogFile(state).Open(path, &error)) << error;
  PreparePageTally(state, shards);
  EXPECT_TRUE(ScanLogFile(state));
  LogFile(state).Close();
  return SummarizePageTally(state);
}

// The visitor lines of the report of `log`, as report.txt lists them.
std::vector<std::string> ReportEntries(const std::string& log,
                                       int64_t& visitors) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("access.log", log);
  ScreenModel screen;
  screen.TypeLine("");  // the key the report waits for at its end
  ProgramState state(screen);
  state.CurrentFile = "access.log";
  state.FileSelected = true;
  RunReport(state);
  visitors = state.VisitCount;
  std::vector<std::string> entries;
  std::istringstream report(dir.Read("report.txt"));
  for (std::string line; std::getline(report, line);) {
    // getline takes off the newline but leaves a carriage return before it, which is why the test
    // ends its own text with one.
    if (line.starts_with(" (")) entries.push_back(line);
  }
  return entries;
}

TEST(PageTally, VisitorsAndTheirOrderAreTheReports) {
  // Visitors with 2, 1, 3, 1 and 2 pages over three dates (one of them in
  // another month), a reload, an image, a visitor whose time is no date,
  // and a robots request.
  const std::string log =
      Line("a.example", "30/Apr/2015:23:59:59", "/") +
      Line("a.example", "30/Apr/2015:23:59:59", "/") +
      Line("a.example", "01/May/2015:00:00:01", "/b.html") +
      Line("192.0.2.1", "01/May/2015:08:00:00", "/logo.png") +
      Line("192.0.2.1", "01/May/2015:08:00:01", "/") +
      Line("c.example", "01/May/2015:09:00:00", "/a.htm") +
      Line("c.example", "01/May/2015:09:00:01", "/b.htm") +
      Line("c.example", "01/May/2015:09:00:02", "/a.htm") +
      Line("crawler.example", "03/May/2015:10:00:00", "/robots.txt") +
      Line("192.0.2.9", "03/May/2015:11:00:00", "/") +
      Line("d.example", "xx/May/2015:12:00:00", "/a.htm") +
      Line("d.example", "xx/May/2015:12:00:00", "/b.htm");
  const PageSummary summary = TallyOf(log);
  int64_t report_visitors = 0;
  const std::vector<std::string> entries = ReportEntries(log, report_visitors);

  EXPECT_EQ(summary.visitors, report_visitors);
  // Five of the six clients ask for a page; crawler.example asks for robots.txt alone. The reload
  // adds no page to a.example, while c.example gets three by returning to /a.htm.
  EXPECT_EQ(summary.visitors, 5);
  // ASSERT ends the test on different sizes, before the loop can index past the shorter list.
  ASSERT_EQ(summary.top_visitors.rows.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const RankedRow& row = summary.top_visitors.rows[i];
    std::string text = " (";
    text += PlainNumber(row.count) + ") \t" +
            MakeVisitorLine(row.text, row.second_text) + "\r";
    EXPECT_EQ(text, entries[i]) << "visitor " << i;
  }

  const std::vector<DateCount> expected_dates = {
      {Day(2015, 4, 30), 1}, {Day(2015, 5, 1), 2}, {Day(2015, 5, 3), 1}};
  ASSERT_EQ(summary.visitors_by_date.size(), expected_dates.size());
  for (size_t i = 0; i < expected_dates.size(); ++i) {
    EXPECT_EQ(summary.visitors_by_date[i].day, expected_dates[i].day);
    EXPECT_EQ(summary.visitors_by_date[i].count, expected_dates[i].count);
  }
  EXPECT_EQ(summary.undated_visitors, 1);
  EXPECT_EQ(summary.undated_records, 2);
  EXPECT_EQ(summary.records, 12);
  // The image and robots.txt are no page views; the reload and the undated requests are.
  EXPECT_EQ(summary.page_views, 10);
  EXPECT_EQ(summary.first_tokens, 6);
  EXPECT_EQ(summary.robots_requesters, 1);
  EXPECT_EQ(summary.earliest_time, "30/Apr/2015:23:59:59 +0200");
  EXPECT_EQ(summary.latest_time, "03/May/2015:11:00:00 +0200");
  EXPECT_EQ(summary.views_by_hour[23], 2);
  EXPECT_EQ(summary.views_by_hour[9], 3);
}

// The records counted in one shard or in several, and the log read on two
// threads or more (it is large enough for them): the same page and JSON.
TEST(PageTally, ShardsGiveTheFiguresOfOne) {
  std::ifstream file(std::string(LA_SOURCE_DIR) +
                     "/tests/data/elastic-apache.log");
  std::stringstream read;
  read << file.rdbuf();
  ASSERT_GT(read.str().size(), 1'000'000u);
  // Twice over, the second time a year later: its pairs come back on other
  // dates.
  std::string log = read.str();
  for (std::string line; std::getline(read, line);) {
    const size_t year = line.find("/2015:");
    if (year != std::string::npos) line[year + 4] = '6';
    log += line + "\n";
  }
  const PageSummary one = TallyOf(log, 1);
  EXPECT_EQ(one.records, one.figures.totals.records);
  for (const size_t shards : {2u, 3u, 7u}) {
    SCOPED_TRACE(shards);
    const PageSummary several = TallyOf(log, shards);
    EXPECT_EQ(WriteJson(several), WriteJson(one));
    EXPECT_EQ(WritePage(several), WritePage(one));
  }
}

// The page's chunk action, and how many chunks it was handed.
ChunkAction page_chunk_action = nullptr;
int chunks_handed = 0;
void CountedChunk(ProgramState& state,
                  const scanner_internal::HandedRecords& records,
                  std::atomic<int>& readers) {
  ++chunks_handed;
  page_chunk_action(state, records, readers);
}

// Reads `log` as TallyOf does, the records parsed ahead handed to the
// shards where they lie (`whole`) or each copied through the record action.
PageSummary TallyHandedOf(const std::string& log, size_t shards, bool whole) {
  TempDir dir;
  const std::string path = dir.Write("access.log", log);
  ProgramState state;
  std::string error;
  EXPECT_TRUE(LogFile(state).Open(path, &error)) << error;
  PreparePageTally(state, shards);
  page_chunk_action = state.TakeChunk;
  state.TakeChunk = whole ? CountedChunk : nullptr;
  EXPECT_TRUE(ScanLogFile(state));
  LogFile(state).Close();
  return SummarizePageTally(state);
}

// The chunks' records handed over where they lie give the figures their
// copies give, whatever the number of shards, in a log of clients of one
// part and of two ("anon-" blocks, address and host).
TEST(PageTally, ChunksHandedWholeGiveTheFiguresOfCopies) {
  std::ifstream file(std::string(LA_SOURCE_DIR) +
                     "/tests/data/elastic-apache.log");
  std::stringstream read;
  read << file.rdbuf();
  std::string log = read.str();
  // Anonymised blocks after it: each block of 1000 bytes starts "anon-".
  const std::string padded = log + std::string(1000 - log.size() % 1000, '\n');
  log = padded;
  for (int i = 0; log.size() < padded.size() + 3'000'000; ++i) {
    std::string block =
        "anon-h" + std::to_string(i % 700) + " 192.0.2." +
        std::to_string(i % 200) + " [17/May/2015:1" + std::to_string(i % 10) +
        ":05:00 +0000] \"GET /p" + std::to_string(i % 90) +
        (i % 3 == 0 ? ".htm" : ".png") + " HTTP/1.1\" 200 10 \"-\" \"Agent " +
        std::to_string(i % 40) + "\"\n";
    block.resize(1000, '\n');
    log += block;
  }
  const PageSummary copies = TallyHandedOf(log, 1, false);
  EXPECT_GT(copies.figures.totals.records, 10000);
  for (const size_t shards : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(shards);
    // A chunk is parsed ahead only when another thread gets to it before
    // the scan does: on a busy machine the scan may read every chunk
    // itself, so it is tried again until one was handed over whole.
    chunks_handed = 0;
    for (int tries = 0; tries < 20 && chunks_handed == 0; ++tries) {
      const PageSummary whole = TallyHandedOf(log, shards, true);
      EXPECT_EQ(WriteJson(whole), WriteJson(copies));
      EXPECT_EQ(WritePage(whole), WritePage(copies));
    }
    EXPECT_GT(chunks_handed, 0);
    EXPECT_EQ(TallyHandedOf(log, shards, false).figures.totals.records,
              copies.figures.totals.records);
  }
}

TEST(PageTally, ListsKeepTheFiftyMostAndCountTheRest) {
  // Page i is viewed i times (i from 1 to 60); ties do not occur.
  std::string log;
  for (int page = 1; page <= 60; ++page) {
    for (int view = 0; view < page; ++view) {
      log += Line("192.0.2." + std::to_string(view % 2), "01/May/2015:10:00:00",
                  "/p" + std::to_string(page) + ".html");
    }
  }
  const PageSummary summary = TallyOf(log);
  EXPECT_EQ(summary.top_pages.total, 60);
  ASSERT_EQ(summary.top_pages.rows.size(), 50u);
  EXPECT_EQ(summary.top_pages.rows.front().text, "/p60.html");
  EXPECT_EQ(summary.top_pages.rows.front().count, 60);
  // The counts from 60 down to 11 fill the fifty rows; pages 1 to 10 show only in the total.
  EXPECT_EQ(summary.top_pages.rows.back().text, "/p11.html");
  EXPECT_EQ(summary.top_visitors.rows.size(), 50u);
  EXPECT_EQ(summary.top_visitors.total, summary.visitors);
}

TEST(PageTally, PageViewsOfAPathWithAQueryOrAnIndexNameAreTheirOwn) {
  // The figures' page of each is the path before '?'; the page's own
  // views are by the path as the report has it, each text apart,
  // whichever came first.
  std::string log;
  int second = 0;
  for (const char* path :
       {"/a.html?x=1", "/a.html", "/a.html?x=1", "/docs/", "/a.html",
        "/a.html?x=2", "/docs/index.html", "/docs/", "/a.html", "/docs/?q"}) {
    log += Line("192.0.2." + std::to_string(second % 3),
                "01/May/2015:10:00:0" + std::to_string(second), path);
    ++second;
  }
  for (const size_t shards : {1u, 2u}) {
    const PageSummary summary = TallyOf(log, shards);
    std::vector<std::pair<std::string, int64_t>> rows;
    for (const auto& row : summary.top_pages.rows) {
      rows.emplace_back(row.text, row.count);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int64_t>>{
                        {"/a.html", 3},
                        {"/docs/index.html", 3},
                        {"/a.html?x=1", 2},
                        {"/a.html?x=2", 1}}))
        << shards;
  }
}

// A leap second, 23:59:60 on the last day of 2016, in each format the
// program reads: the page counts it in hour 23 of that day, whatever the
// format wrote.
TEST(PageTally, LeapSecondIsTheLastSecondOfItsDayInEveryFormat) {
  const std::string common =
      "192.0.2.2 - - [31/Dec/2016:23:59:60 +0000] \"GET /b.htm HTTP/1.1\" 200 "
      "1 \"-\" \"x\"";
  const struct {
    const char* format;
    std::string log;
  } cases[] = {
      {"common", common + "\n"},
      {"vhost_combined", "www.example.com:443 " + common + "\n"},
      {"syslog", "Dec 31 23:59:59 web1 nginx[812]: " + common + "\n"},
      {"W3C",
       "#Fields: date time c-ip cs-uri-stem\n"
       "2016-12-31 23:59:60 192.0.2.2 /b.htm\n"},
      {"Caddy", R"({"level":"info","ts":"2016-12-31T23:59:60Z",)"
                R"("logger":"http.log.access","request":{"client_ip":)"
                R"("192.0.2.2","uri":"/b.htm"}})"
                "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const PageSummary summary = TallyOf(c.log);
    EXPECT_EQ(summary.page_views, 1);
    EXPECT_EQ(summary.undated_records, 0);
    EXPECT_EQ(summary.views_by_hour[23], 1);
    ASSERT_EQ(summary.visitors_by_date.size(), 1u);
    EXPECT_EQ(summary.visitors_by_date[0].day, Day(2016, 12, 31));
    EXPECT_FALSE(WritePage(summary).empty());
  }
}

TEST(PageTally, PageAndFiguresDateTheSameTimesOfTheirOwnRules) {
  // The page's counts take the time the figures read; a time they cannot
  // read is no date in either, and a time without a zone has one.
  const std::string log =
      "192.0.2.1 - - [17/May/2015:10:05:03 +0200] \"GET /a.htm HTTP/1.1\" "
      "200 1 \"-\" \"x\"\n"
      "192.0.2.1 - - [17/May/2015:11:06:03 +02x0] \"GET /b.htm HTTP/1.1\" "
      "200 1 \"-\" \"x\"\n"
      "192.0.2.2 - - [17/May/2015:25:06:03 +0200] \"GET /c.htm HTTP/1.1\" "
      "200 1 \"-\" \"x\"\n"
      "192.0.2.3 - - [16/May/2015:09:00:00 +0200] \"GET /d.htm HTTP/1.1\" "
      "200 1 \"-\" \"x\"\n"
      "192.0.2.4 - - [17/May/2015:12:00:00] \"GET /e.htm HTTP/1.1\" "
      "200 1 \"-\" \"x\"\n"
      "192.0.2.1 - - [17/May/2015:13:00:00 +0200] \"GET /f.htm HTTP/1.1\" "
      "200 1 \"-\" \"x\"\n";
  for (const size_t shards : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(shards);
    const PageSummary summary = TallyOf(log, shards);
    EXPECT_EQ(summary.records, 6);
    EXPECT_EQ(summary.undated_records, 1);
    EXPECT_EQ(summary.figures.totals.unreadable_times, 1);
    EXPECT_EQ(summary.earliest_time, "16/May/2015:09:00:00 +0200");
    EXPECT_EQ(summary.latest_time, "17/May/2015:13:00:00 +0200");
    EXPECT_EQ(summary.views_by_hour[10], 1);
    EXPECT_EQ(summary.views_by_hour[11], 1);
    EXPECT_EQ(summary.views_by_hour[12], 1);
    ASSERT_EQ(summary.visitors_by_date.size(), 2u);
    EXPECT_EQ(summary.visitors_by_date[0].day, Day(2015, 5, 16));
    EXPECT_EQ(summary.visitors_by_date[1].day, Day(2015, 5, 17));
  }
}

}  // namespace
}  // namespace la
