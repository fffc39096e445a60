#include "figures/figures_tally.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "testing/figures_summary_text.h"

namespace la::figures {
namespace {

int32_t Day(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      std::chrono::sys_days(std::chrono::year(y) / m / d)
          .time_since_epoch()
          .count());
}

// A person's view of "/" at 10:05:03 on 17 May 2015: each test changes what
// it is about.
FigureRecord Person(std::string_view time = "17/May/2015:10:05:03 +0000") {
  FigureRecord record;
  record.client = "192.0.2.1";
  record.time = time;
  record.path = "/";
  record.method = "GET";
  record.protocol = "HTTP/1.1";
  record.status = 200;
  record.size = 100;
  record.referrer = "-";
  record.agent = "Mozilla/5.0 Firefox/120.0";
  record.browser = "Firefox";
  record.system = "Linux";
  return record;
}

FiguresSummary SummaryOf(const std::vector<FigureRecord>& records) {
  FiguresTally tally;
  for (const FigureRecord& record : records) tally.Add(record);
  return tally.Summarize();
}

std::vector<std::pair<std::string, int64_t>> Rows(const FigureList& list) {
  std::vector<std::pair<std::string, int64_t>> rows;
  for (const FigureRow& row : list.rows) rows.emplace_back(row.text, row.count);
  return rows;
}

TEST(FiguresTally, VisitEndsAfterMoreThanTheGap) {
  // 1800 s after the latest request continues the visit; 1801 s begins a
  // new one.
  FigureRecord first = Person("17/May/2015:10:05:03 +0000");
  FigureRecord within = Person("17/May/2015:10:35:03 +0000");
  FigureRecord after = Person("17/May/2015:11:05:04 +0000");
  // Another pair: the zone is applied, 12:35:03 +0200 is 10:35:03 UTC.
  FigureRecord abroad = Person("17/May/2015:10:05:03 +0000");
  FigureRecord abroad_later = Person("17/May/2015:12:35:03 +0200");
  abroad.client = abroad_later.client = "198.51.100.7";
  const FiguresSummary summary =
      SummaryOf({first, abroad, within, abroad_later, after});
  EXPECT_EQ(summary.totals.visits, 3);
  ASSERT_EQ(summary.dates.size(), 1u);
  EXPECT_EQ(summary.dates[0].visits, 3);
  EXPECT_EQ(summary.dates[0].unique_visitors, 2);
}

TEST(FiguresTally, RequestOutOfTimeOrderContinuesTheVisit) {
  // 10:05 is before the latest moment (10:40): it continues that visit, and
  // 11:05 is within the gap of 10:40, though not of 10:05.
  const FiguresSummary summary = SummaryOf({
      Person("17/May/2015:10:00:00 +0000"),
      Person("17/May/2015:10:40:00 +0000"),
      Person("17/May/2015:10:05:00 +0000"),
      Person("17/May/2015:11:05:00 +0000"),
  });
  EXPECT_EQ(summary.totals.visits, 2);
  EXPECT_EQ(summary.first_time, "2015-05-17T10:00:00+00:00");
  EXPECT_EQ(summary.last_time, "2015-05-17T11:05:00+00:00");
}

TEST(FiguresTally, PairIsAVisitorOnEachDateItCame) {
  FigureRecord other = Person("17/May/2015:23:59:00 +0000");
  other.client = "192.0.2.2";
  const FiguresSummary summary = SummaryOf({
      Person("17/May/2015:23:50:00 +0000"),
      // Continues the visit that began on the 17th.
      Person("18/May/2015:00:10:00 +0000"),
      Person("17/May/2015:23:55:00 +0000"),
      other,
  });
  ASSERT_EQ(summary.dates.size(), 2u);
  EXPECT_EQ(summary.dates[0].day, Day(2015, 5, 17));
  EXPECT_EQ(summary.dates[0].unique_visitors, 2);
  EXPECT_EQ(summary.dates[0].visits, 2);
  EXPECT_EQ(summary.dates[0].requests, 3);
  EXPECT_EQ(summary.dates[1].day, Day(2015, 5, 18));
  EXPECT_EQ(summary.dates[1].unique_visitors, 1);
  EXPECT_EQ(summary.dates[1].visits, 0);
  EXPECT_EQ(summary.totals.unique_visitors, 3);
  EXPECT_EQ(summary.totals.visits, 2);
  EXPECT_EQ(summary.totals.clients, 2);
  // Families count each pair once a date.
  EXPECT_EQ(Rows(summary.browsers),
            (std::vector<std::pair<std::string, int64_t>>{{"Firefox", 3}}));
  EXPECT_EQ(Rows(summary.systems),
            (std::vector<std::pair<std::string, int64_t>>{{"Linux", 3}}));
}

TEST(FiguresTally, SameClientWithAnotherAgentIsAnotherVisitor) {
  FigureRecord phone = Person();
  phone.agent = "Mozilla/5.0 (Android) Chrome/120.0";
  phone.browser = "Chrome Mobile";
  phone.system = "Android";
  const FiguresSummary summary = SummaryOf({Person(), phone, Person()});
  EXPECT_EQ(summary.totals.unique_visitors, 2);
  EXPECT_EQ(summary.totals.visits, 2);
  EXPECT_EQ(summary.totals.clients, 1);
  EXPECT_EQ(Rows(summary.browsers),
            (std::vector<std::pair<std::string, int64_t>>{
                {"Firefox", 1}, {"Chrome Mobile", 1}}));
}

TEST(FiguresTally, ClientTakingTurnsWithTwoAgentsKeepsEachPairsVisits) {
  // Each pair's visit goes on or ends by the pair's own latest request,
  // whatever the other pair of the client did in between; with agents
  // numbered by the caller and without.
  for (const bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered" : "not numbered");
    const auto of = [numbered](std::string_view time, bool phone) {
      FigureRecord record = Person(time);
      if (phone) {
        record.agent = "Mozilla/5.0 (Android) Chrome/120.0";
        record.browser = "Chrome Mobile";
      }
      if (numbered) record.agent_id = phone ? 1 : 0;
      return record;
    };
    const FiguresSummary summary = SummaryOf({
        of("17/May/2015:10:00:00 +0000", false),
        of("17/May/2015:10:10:00 +0000", true),
        of("17/May/2015:10:20:00 +0000", false),  // 20 min: goes on
        of("17/May/2015:10:50:00 +0000", true),   // 40 min: a new visit
        of("17/May/2015:10:51:00 +0000", false),  // 31 min: a new visit
        of("17/May/2015:11:00:00 +0000", true),   // 10 min: goes on
        of("18/May/2015:00:10:00 +0000", true),   // a new date
        of("18/May/2015:00:11:00 +0000", false),
        of("18/May/2015:00:12:00 +0000", true),
    });
    EXPECT_EQ(summary.totals.visits, 6);
    EXPECT_EQ(summary.totals.unique_visitors, 4);
    EXPECT_EQ(summary.totals.clients, 1);
    EXPECT_EQ(Rows(summary.browsers),
              (std::vector<std::pair<std::string, int64_t>>{
                  {"Firefox", 2}, {"Chrome Mobile", 2}}));
  }
}

TEST(FiguresTally, AgentsNumberedByTheCallerAreFoundByTheirNumbers) {
  // The caller numbers its agents sparsely, from a bot's record on; the
  // person after the bot, of the bot's agent, is another pair than the
  // first person, and the first person's later record is of the first pair.
  FigureRecord first = Person();
  first.agent_id = 7;
  FigureRecord bot = Person("17/May/2015:10:06:00 +0000");
  bot.agent = "Mozilla/5.0 (compatible; bingbot/2.0)";
  bot.bot = "bingbot";
  bot.agent_id = 2;
  FigureRecord other = bot;
  other.bot = "";
  FigureRecord other_later = other;
  other_later.time = "17/May/2015:10:07:00 +0000";
  FigureRecord first_later = first;
  first_later.time = "17/May/2015:10:08:00 +0000";
  const FiguresSummary summary =
      SummaryOf({first, bot, other, other_later, first_later});
  EXPECT_EQ(summary.totals.unique_visitors, 2);
  EXPECT_EQ(summary.totals.visits, 2);
  EXPECT_EQ(summary.totals.bot_requests, 1);
}

TEST(FiguresTally, BotIsCountedApartFromPeople) {
  FigureRecord bot = Person();
  bot.client = "66.249.66.1";
  bot.agent = "Mozilla/5.0 (compatible; Googlebot/2.1)";
  bot.bot = "Googlebot\\/";
  bot.size = 5000;
  const FiguresSummary summary = SummaryOf({bot, Person(), bot});
  EXPECT_EQ(summary.totals.records, 3);
  EXPECT_EQ(summary.totals.requests, 1);
  EXPECT_EQ(summary.totals.bot_requests, 2);
  EXPECT_EQ(summary.totals.views, 1);
  EXPECT_EQ(summary.totals.visits, 1);
  EXPECT_EQ(summary.totals.unique_visitors, 1);
  EXPECT_EQ(summary.totals.clients, 2);
  EXPECT_EQ(summary.totals.bytes, 10100);
  ASSERT_EQ(summary.dates.size(), 1u);
  EXPECT_EQ(summary.dates[0].bot_requests, 2);
  EXPECT_EQ(summary.dates[0].requests, 1);
  EXPECT_EQ(summary.dates[0].bytes, 10100);
  EXPECT_EQ(
      Rows(summary.bots),
      (std::vector<std::pair<std::string, int64_t>>{{"Googlebot\\/", 2}}));
  EXPECT_EQ(Rows(summary.pages),
            (std::vector<std::pair<std::string, int64_t>>{{"/", 1}}));
}

TEST(FiguresTally, ViewIsAPersonsSuccessfulGetOrPostOfNoStaticFile) {
  struct Case {
    std::string_view method;
    int status;
    std::string_view path;
    bool view;
  };
  const Case cases[] = {
      {"GET", 200, "/", true},
      {"POST", 201, "/form", true},
      {"GET", 299, "/twiki/bin/view/Main", true},
      {"GET", 304, "/index.html", true},
      {"HEAD", 200, "/", false},
      {"get", 200, "/", false},
      {"", 200, "/", false},
      {"GET", 199, "/", false},
      {"GET", 300, "/", false},
      {"GET", 302, "/", false},
      {"GET", 404, "/", false},
      {"GET", 200, "/style.CSS", false},
      {"GET", 200, "/a.png?x=1", false},
      {"GET", 304, "/archive.tar.gz", false},
      {"GET", 200, "/font.woff2", false},
      // The query is no part of the path: it names a static file in vain.
      {"GET", 200, "/show.php?file=a.png", true},
      {"GET", 200, "/notes.txt.html", true},
      {"GET", 200, "/file.json5", true},
  };
  for (const Case& c : cases) {
    FigureRecord record = Person();
    record.method = c.method;
    record.status = c.status;
    record.path = c.path;
    const FiguresSummary summary = SummaryOf({record});
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + " " +
                 std::string(c.path));
    EXPECT_EQ(summary.totals.views, c.view ? 1 : 0);
    EXPECT_EQ(summary.views_by_hour[10], c.view ? 1 : 0);
    EXPECT_EQ(summary.pages.rows.size(), c.view ? 1u : 0u);
    // A request that is no view still makes a visit and a visitor.
    EXPECT_EQ(summary.totals.visits, 1);
    EXPECT_EQ(summary.totals.requests, 1);
  }
}

TEST(IsStaticPath, FindsEveryExtensionInAnyCaseAndNoOther) {
  for (const std::string_view extension : kStaticExtensions) {
    std::string upper(extension);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    SCOPED_TRACE(std::string(extension));
    EXPECT_TRUE(IsStaticPath("/a/b" + std::string(extension)));
    EXPECT_TRUE(IsStaticPath("/a/b" + upper + "?x=1.html"));
    EXPECT_TRUE(IsStaticPath(extension));
    EXPECT_FALSE(IsStaticPath("/a/b" + std::string(extension) + "q"));
    EXPECT_FALSE(IsStaticPath("/a" + std::string(extension) + "/b"));
    EXPECT_FALSE(IsStaticPath(extension.substr(1)));
    EXPECT_TRUE(IsStaticPath("/\xc3\xa9\xc3\xa9" + upper));
    EXPECT_TRUE(IsStaticPath("/a/b/c.d" + std::string(extension)));
  }
  for (const std::string_view path :
       {"", "/", ".", "/a.", "/a.htm", "/a.jso", "/a.woff22", "/a.s", "css",
        "/a.css.bak", "/a.mp", "/x.abcdefg", "/long/a.C\xd3S", "/long/a.\x03ss",
        "/long/a.c\x13s", "/long/.abcdef", "/long/a.cs.", "/long.css/a"}) {
    SCOPED_TRACE(std::string(path));
    EXPECT_FALSE(IsStaticPath(path));
  }
}

TEST(FiguresTally, ListsTakeThePathBeforeTheQuery) {
  FigureRecord missing = Person();
  missing.status = 404;
  missing.path = "/gone.html?from=mail";
  FigureRecord failed = Person();
  failed.status = 503;
  failed.path = "/cgi-bin/app?id=1";
  FigureRecord viewed = Person();
  viewed.path = "/news/?page=2";
  const FiguresSummary summary =
      SummaryOf({missing, failed, viewed, missing, failed});
  using Expected = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(Rows(summary.not_found), (Expected{{"/gone.html", 2}}));
  EXPECT_EQ(Rows(summary.server_errors), (Expected{{"/cgi-bin/app", 2}}));
  EXPECT_EQ(Rows(summary.pages), (Expected{{"/news/", 1}}));
}

TEST(FiguresTally, UnreadableTimeCountsInTotalsOnly) {
  FigureRecord record = Person("17/Mai/2015:10:05:03 +0000");
  record.status = 404;
  FigureRecord view = Person("");
  const FiguresSummary summary = SummaryOf({record, view});
  EXPECT_EQ(summary.totals.records, 2);
  EXPECT_EQ(summary.totals.unreadable_times, 2);
  EXPECT_EQ(summary.totals.requests, 2);
  EXPECT_EQ(summary.totals.views, 1);
  EXPECT_EQ(summary.totals.bytes, 200);
  EXPECT_EQ(summary.totals.clients, 1);
  EXPECT_EQ(summary.totals.visits, 0);
  EXPECT_EQ(summary.totals.unique_visitors, 0);
  EXPECT_TRUE(summary.dates.empty());
  EXPECT_EQ(summary.views_by_hour, (std::array<int64_t, 24>{}));
  EXPECT_EQ(summary.first_time, "");
  EXPECT_EQ(summary.last_time, "");
  EXPECT_TRUE(summary.browsers.rows.empty());
  EXPECT_EQ(summary.not_found.rows.size(), 1u);
  EXPECT_EQ(summary.pages.rows.size(), 1u);
}

TEST(FiguresTally, FirstAndLastTimeKeepTheirOwnOffset) {
  // By moment, 09:00 -0200 (11:00 UTC) is the latest and 10:00 +0200
  // (08:00 UTC) the earliest.
  const FiguresSummary summary = SummaryOf({
      Person("17/May/2015:10:30:00 +0000"),
      Person("17/May/2015:09:00:00 -0200"),
      Person("17/May/2015:10:00:00 +0200"),
      Person("17/May/2015:10:45:00"),
  });
  EXPECT_EQ(summary.first_time, "2015-05-17T10:00:00+02:00");
  EXPECT_EQ(summary.last_time, "2015-05-17T09:00:00-02:00");
  // Hours are as written.
  EXPECT_EQ(summary.views_by_hour[9], 1);
  EXPECT_EQ(summary.views_by_hour[10], 3);
}

TEST(FiguresTally, TimesOfOneDateAreEachReadWithTheirOwnZone) {
  const FiguresSummary summary = SummaryOf({
      Person("17/May/2015:10:00:00 +0000"),
      Person("17/May/2015:24:00:00 +0000"),
      Person("17/May/2015:10:00:6 +0000"),
      Person("17/May/2015:09:00:00 -0200"),
      Person("17/May/2015:09:30:00 +0000"),
      Person("17/May/2015:08:00:00 junk"),
  });
  EXPECT_EQ(summary.totals.unreadable_times, 2);
  EXPECT_EQ(summary.first_time, "2015-05-17T08:00:00+00:00");
  EXPECT_EQ(summary.last_time, "2015-05-17T09:00:00-02:00");
}

TEST(IsoTimeOf, WritesTheOffsetOfTheTime) {
  const struct {
    std::string_view time;
    std::string_view iso;
  } cases[] = {
      {"17/May/2015:10:05:03 +0000", "2015-05-17T10:05:03+00:00"},
      {"01/Jan/1999:00:00:00 -0930", "1999-01-01T00:00:00-09:30"},
      {"31/Dec/2016:23:59:60 +0545", "2016-12-31T23:59:59+05:45"},
      {"29/Feb/2016:07:08:09", "2016-02-29T07:08:09+00:00"},
  };
  for (const auto& c : cases) {
    const std::optional<calendar::LogTime> time = calendar::ReadLogTime(c.time);
    ASSERT_TRUE(time) << c.time;
    EXPECT_EQ(IsoTimeOf(*time), c.iso) << c.time;
  }
}

TEST(ReferringHost, IsTheHostOfAnAbsoluteWebUrl) {
  const struct {
    std::string_view referrer;
    std::string_view host;
  } cases[] = {
      {"http://www.Example.com/page.html", "www.example.com"},
      {"https://example.com", "example.com"},
      {"HTTPS://example.com:8443/a?b", "example.com"},
      {"http://user:secret@example.com:80/", "example.com"},
      {"http://a@b@example.com/", "example.com"},
      {"http://example.com?q=1", "example.com"},
      {"http://example.com#top", "example.com"},
      {"http://[2001:DB8::1]:8080/x", "[2001:db8::1]"},
      {"http://[2001:db8::1/x", ""},
      {"https:///path", ""},
      {"-", ""},
      {"", ""},
      {"/relative/page.html", ""},
      {"example.com/page", ""},
      {"ftp://example.com/", ""},
      {"android-app://com.google.android.gm/", ""},
      {"http:/example.com", ""},
  };
  std::string host = "left over";
  for (const auto& c : cases) {
    ReferringHost(c.referrer, host);
    EXPECT_EQ(host, c.host) << c.referrer;
  }
}

TEST(ReferringHost, TheBytesThatDecideTheHostDecideItWhateverFollows) {
  const std::string_view referrers[] = {"http://www.Example.com/page.html",
                                        "https://example.com",
                                        "HTTPS://example.com:8443/a?b",
                                        "http://user:secret@example.com:80/",
                                        "http://example.com?q=1",
                                        "http://example.com#top",
                                        "http://[2001:DB8::1]:8080/x",
                                        "http://[2001:db8::1/x",
                                        "https:///path",
                                        "-",
                                        "ftp://example.com/",
                                        "http:/example.com"};
  const std::string_view tails[] = {"", "x", "/y", ":9@z.example/", "]"};
  for (const std::string_view referrer : referrers) {
    std::string host, again;
    const size_t decided = ReadReferringHost(referrer, host);
    ReferringHost(referrer, again);
    EXPECT_EQ(host, again) << referrer;
    if (decided == 0) continue;
    ASSERT_LE(decided, referrer.size()) << referrer;
    for (const std::string_view tail : tails) {
      const std::string other =
          std::string(referrer.substr(0, decided)) + std::string(tail);
      ReferringHost(other, again);
      EXPECT_EQ(again, host) << referrer << " as " << other;
    }
  }
}

TEST(FiguresTally, ReferrersInARowSharingTheirFirstBytes) {
  std::vector<FigureRecord> records;
  for (const std::string_view referrer :
       {"http://a.example/x", "http://a.example/y", "http://a.example.org/",
        "http://a.example", "http://a.example/z", "http://a.example",
        "http://a.example:80/", "http://a.example:8080/", "http://u@a.example/",
        "http://u@b.example/", "http://b.example?q", "http://b.example?r",
        "http://[::1/x", "http://[::1/y", "http://b.example#t"}) {
    FigureRecord record = Person();
    record.referrer = referrer;
    records.push_back(record);
  }
  EXPECT_EQ(Rows(SummaryOf(records).referrers),
            (std::vector<std::pair<std::string, int64_t>>{
                {"a.example", 8}, {"b.example", 4}, {"a.example.org", 1}}));
}

TEST(FiguresTally, ReferringSitesArePeoplesOnly) {
  FigureRecord from_search = Person();
  from_search.referrer = "https://www.search.example/?q=logs";
  FigureRecord same_site = Person();
  same_site.referrer = "http://WWW.Search.example:80/other";
  FigureRecord bot = from_search;
  bot.bot = "crawler";
  FigureRecord relative = Person();
  relative.referrer = "/index.html";
  const FiguresSummary summary =
      SummaryOf({from_search, bot, relative, same_site, Person()});
  EXPECT_EQ(Rows(summary.referrers),
            (std::vector<std::pair<std::string, int64_t>>{
                {"www.search.example", 2}}));
}

TEST(FiguresTally, ClientsTakingTurnsEachKeepTheirReferrers) {
  // Each client's referrer is compared with its own last one: records of
  // other clients in between change nothing.
  const auto of = [](std::string_view client, std::string_view referrer) {
    FigureRecord record = Person();
    record.client = client;
    record.referrer = referrer;
    return record;
  };
  const FiguresSummary summary = SummaryOf({
      of("192.0.2.1", "http://a.example/x"),
      of("192.0.2.2", "http://b.example/"),
      of("192.0.2.1", "http://a.example/x"),
      of("192.0.2.2", "-"),
      of("192.0.2.1", "https://b.example/y"),
      of("192.0.2.2", "http://b.example/"),
      of("192.0.2.1", "https://b.example/y"),
  });
  EXPECT_EQ(Rows(summary.referrers),
            (std::vector<std::pair<std::string, int64_t>>{{"b.example", 4},
                                                          {"a.example", 2}}));
}

TEST(FiguresTally, ListIsByCountThenFirstAppearanceWithTheRestInMore) {
  // 60 paths: "/p0" and "/p1" twice, the others once; "/p59" once more,
  // after them. Equal counts keep the order of first appearance.
  std::vector<std::string> paths;
  for (int i = 0; i < 60; ++i) paths.push_back("/p" + std::to_string(i));
  std::vector<FigureRecord> records;
  for (const std::string& path : paths) {
    FigureRecord record = Person();
    record.path = path;
    records.push_back(record);
  }
  for (int i : {1, 0, 59}) {
    FigureRecord record = Person();
    record.path = paths[static_cast<size_t>(i)];
    records.push_back(record);
  }
  const FiguresSummary summary = SummaryOf(records);
  ASSERT_EQ(summary.pages.rows.size(), kFigureListRows);
  EXPECT_EQ(summary.pages.more, 10);
  EXPECT_EQ(summary.pages.rows[0].text, "/p0");
  EXPECT_EQ(summary.pages.rows[1].text, "/p1");
  EXPECT_EQ(summary.pages.rows[2].text, "/p59");
  EXPECT_EQ(summary.pages.rows[2].count, 2);
  EXPECT_EQ(summary.pages.rows[3].text, "/p2");
  EXPECT_EQ(summary.pages.rows[49].text, "/p48");
  EXPECT_EQ(summary.pages.rows[49].count, 1);
}

TEST(FiguresTally, StatusCodesOfEveryRecordByCodeAndClass) {
  std::vector<FigureRecord> records;
  for (int status : {200, 404, 0, 404, 200, 301, 503, 999}) {
    FigureRecord record = Person();
    record.status = status;
    if (status == 301) record.bot = "bot";
    records.push_back(record);
  }
  records.push_back(Person("no time"));
  const FiguresSummary summary = SummaryOf(records);
  std::vector<std::pair<int, int64_t>> status;
  for (const StatusRow& row : summary.status) {
    status.emplace_back(row.code, row.records);
  }
  EXPECT_EQ(status,
            (std::vector<std::pair<int, int64_t>>{
                {200, 3}, {404, 2}, {0, 1}, {301, 1}, {503, 1}, {999, 1}}));
  EXPECT_EQ(summary.status_more, 0);
  ASSERT_EQ(summary.dates.size(), 1u);
  EXPECT_EQ(summary.dates[0].status_classes,
            (std::array<int64_t, 6>{2, 0, 2, 1, 2, 1}));
}

TEST(FiguresTally, VirtualHostsByPeoplesRequestsWithTheirViews) {
  FigureRecord shop = Person();
  shop.vhost = "shop.example";
  FigureRecord shop_image = shop;
  shop_image.path = "/logo.png";
  FigureRecord blog = Person();
  blog.vhost = "blog.example";
  FigureRecord blog_bot = blog;
  blog_bot.bot = "crawler";
  const FiguresSummary summary =
      SummaryOf({blog, shop, shop_image, blog_bot, shop, Person()});
  ASSERT_EQ(summary.hosts.size(), 2u);
  EXPECT_EQ(summary.hosts[0].host, "shop.example");
  EXPECT_EQ(summary.hosts[0].requests, 3);
  EXPECT_EQ(summary.hosts[0].views, 2);
  EXPECT_EQ(summary.hosts[1].host, "blog.example");
  EXPECT_EQ(summary.hosts[1].requests, 1);
  EXPECT_EQ(summary.hosts[1].views, 1);
  EXPECT_TRUE(SummaryOf({Person()}).hosts.empty());
}

// Records of a log split by client among several tallies, each record with
// its place: merged, the tallies give the figures one tally of the whole
// log gives, ties in order of first appearance in the log included.
TEST(FiguresTally, PartsByClientSummarizeAsOneTally) {
  std::mt19937 random(7);
  const auto pick = [&random](auto... texts) {
    const std::string_view choices[] = {texts...};
    return choices[random() % sizeof...(texts)];
  };
  std::vector<std::string> times;
  for (int i = 0; i < 2000; ++i) {
    // Out of time order at times, over three dates, some in another zone,
    // and a few that do not read as times.
    char time[40];
    std::snprintf(
        time, sizeof time, "%02d/May/2015:%02d:%02d:%02d %s",
        17 + static_cast<int>(random() % 3), static_cast<int>(random() % 24),
        static_cast<int>(random() % 60), static_cast<int>(random() % 60),
        random() % 5 == 0 ? "+0200" : "+0000");
    times.push_back(random() % 50 == 0 ? "not a time" : time);
  }
  // Every count small, so that the lists hold many ties.
  std::vector<std::string> clients;
  for (int i = 0; i < 40; ++i) clients.push_back("10.0.0." + std::to_string(i));
  std::vector<FigureRecord> records;
  for (int i = 0; i < 2000; ++i) {
    FigureRecord record = Person(times[static_cast<size_t>(i)]);
    record.client = clients[random() % clients.size()];
    record.path = pick("/", "/a.html", "/b.html?x=1", "/c.css", "/d", "/e/",
                       "/f.php", "/g.png");
    record.method = pick("GET", "GET", "POST", "HEAD");
    record.status = std::stoi(std::string(
        pick("200", "200", "304", "404", "500", "503", "301", "0", "206")));
    record.size = static_cast<int64_t>(random() % 5000);
    record.referrer = pick("-", "http://a.example/x", "https://B.example:8/",
                           "http://c.example", "/relative");
    record.agent =
        pick("Firefox agent", "Chrome agent", "Safari agent", "crawler agent");
    record.bot = record.agent == "crawler agent" ? "crawler" : "";
    record.browser = record.agent.substr(0, record.agent.find(' '));
    record.system = pick("Linux", "Windows");
    record.vhost = pick("", "one.example", "two.example");
    record.place = static_cast<uint64_t>(i);
    records.push_back(record);
  }
  // A tie on the earliest moment: two records of the same moment in two
  // zones, the first in the log to be the one named.
  FigureRecord early = Person("16/May/2015:20:00:00 +0000");
  FigureRecord same_moment = Person("16/May/2015:22:00:00 +0200");
  early.client = clients[3];
  same_moment.client = clients[4];
  early.place = records.size();
  same_moment.place = records.size() + 1;
  records.push_back(early);
  records.push_back(same_moment);

  FiguresTally whole;
  for (const FigureRecord& record : records) whole.Add(record);
  const FiguresSummary summary = whole.Summarize();
  EXPECT_EQ(summary.first_time, "2015-05-16T20:00:00+00:00");
  EXPECT_GT(summary.pages.more + summary.pages.rows.size(), 5u);
  const std::string expected = testing::FiguresSummaryText(summary);
  for (const size_t part_count : {1u, 2u, 5u}) {
    SCOPED_TRACE(part_count);
    std::vector<FiguresTally> parts(part_count);
    for (const FigureRecord& record : records) {
      parts[std::hash<std::string_view>{}(record.client) % part_count].Add(
          record);
    }
    std::vector<const FiguresTally*> tallies;
    for (const FiguresTally& part : parts) tallies.push_back(&part);
    EXPECT_EQ(testing::FiguresSummaryText(FiguresTally::Summarize(tallies)),
              expected);
  }
}

TEST(FiguresTally, SkippedLinesAddUp) {
  FiguresTally tally;
  tally.AddSkippedLines(3);
  tally.AddSkippedLines(4);
  const FiguresSummary summary = tally.Summarize();
  EXPECT_EQ(summary.totals.skipped_lines, 7);
  EXPECT_EQ(summary.totals.records, 0);
}

}  // namespace
}  // namespace la::figures
