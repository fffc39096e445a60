// The fields of a record beyond its client, time and path (RecordFields),
// as a scan that is asked for them (FullRecords) gives them in each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/log_convert.h"
#include "scanner/log_input.h"
#include "scanner/scanner.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The record's path and its other fields as one text.
std::string DescribeFields(const ProgramState& state) {
  const RecordDetails& f = state.RecordFields;
  return state.RecordPath + " | " + f.method + "|" + f.target + "|" +
         f.protocol + "|" + std::to_string(f.status) + "|" +
         std::to_string(f.size) + "|" + f.referrer + "|" + f.agent + "|" +
         f.vhost;
}

void KeepFields(ProgramState& state) {
  state.TextTable.push_back(DescribeFields(state));
}

// The records of `log`, scanned as a command that reads every field.
std::vector<std::string> ScanFields(const std::string& log,
                                    bool full_records = true) {
  TempDir dir;
  ScreenModel screen;
  ProgramState state(screen);
  state.CurrentFile = dir.Write("access.log", log);
  state.Action = KeepFields;
  state.FullRecords = full_records;
  EXPECT_TRUE(OpenLogFile(state));
  EXPECT_TRUE(ScanLogFile(state));
  LogFile(state).Close();
  return {state.TextTable.begin() + 1, state.TextTable.end()};
}

TEST(RecordFieldsTest, EveryFieldInEachFormat) {
  const struct {
    const char* name;
    std::string log;
    std::vector<std::string> records;
  } kCases[] = {
      {"native",
       "192.0.2.1 - - [05/Mar/2009:14:02:17 +0100] \"GET /docs/ HTTP/1.1\" "
       "200 2326 \"http://ref.example/a\" \"Mozilla/5.0 (X11)\"\n"
       // Common format, a size of "-", a carriage return.
       "pc7.isp.example - - [05/Mar/2009:14:02:18 +0100] \"HEAD "
       "/a.html?x=1 HTTP/1.0\" 404 -\r\n"
       // Apache's escapes in the agent; "-" as the referrer.
       "192.0.2.2 - - [05/Mar/2009:14:02:19 +0100] \"POST /f HTTP/1.1\" 500 "
       "12 \"-\" \"say \\\"hi\\\" \\\\o/\"\n"
       // A line without "]" merges with the next: the method follows the
       // quote after the time, which lies in the next line, as the rest.
       "192.0.2.3 - - [05/Mar/2009:14:02:20 +0100 \"GET /lost HTTP/1.1\" "
       "200 1\n"
       "192.0.2.4 - - [05/Mar/2009:14:02:21 +0100] \"DELETE /b HTTP/1.1\" "
       "301 5 \"r\" \"a\"\n"
       // No method, no status.
       "192.0.2.5 - - [05/Mar/2009:14:02:22 +0100] /bare \n",
       {"/docs/index.html | GET|/docs/|HTTP/1.1|200|2326|http://ref.example/"
        "a|Mozilla/5.0 (X11)|",
        "/a.html?x=1 | HEAD|/a.html?x=1|HTTP/1.0|404|0|||",
        "/f | POST|/f|HTTP/1.1|500|12||say \"hi\" \\o/|",
        "/b | DELETE|/b|HTTP/1.1|301|5|r|a|", "/bare | |/bare||0|0|||"}},
      {"anonymised",
       "anon-203-0-113-0.isp.example - - [05/Mar/2009:14:02:17 +0100] \"GET "
       "/x.htm HTTP/1.1\" 200 10 \"-\" \"Googlebot/2.1\"\n",
       {"/x.htm | GET|/x.htm|HTTP/1.1|200|10||Googlebot/2.1|"}},
      {"vhost_combined",
       "Www.Example.NET:8443 192.0.2.1 - - [05/Mar/2009:14:02:17 +0100] "
       "\"GET /v HTTP/1.1\" 200 5 \"http://r/\" \"UA 1\"\n"
       "other.example:80 192.0.2.1 - - [05/Mar/2009:14:02:18 +0100] "
       "\"GET /w HTTP/1.0\" 304 -\n"
       // No space after the path: the parser would read on into the next
       // line, so the line is read alone.
       "H:80 192.0.2.1 - - [05/Mar/2009:14:02:19 +0100] \"PUT /cut\n",
       {"/v | GET|/v|HTTP/1.1|200|5|http://r/|UA 1|www.example.net",
        "/w | GET|/w|HTTP/1.0|304|0|||other.example",
        "/cut | PUT|/cut||0|0|||h"}},
      {"syslog",
       "Mar  1 00:00:00 web1 nginx[812]: 192.0.2.1 - - "
       "[01/Mar/2024:00:00:00 +0000] \"GET /s HTTP/1.1\" 200 5 \"-\" "
       "\"curl/8\"\n",
       {"/s | GET|/s|HTTP/1.1|200|5||curl/8|"}},
      {"W3C",
       "#Software: Microsoft Internet Information Services 10.0\n"
       "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port "
       "c-ip cs-version cs(User-Agent) cs(Referer) cs-host sc-status "
       "sc-bytes\n"
       "2023-10-10 13:55:36 10.0.0.1 GET /a.aspx q=1 443 192.0.2.9 HTTP/1.1 "
       "Mozilla/5.0+(Windows+NT+10.0;+Win64) http://ref.example/%7Ex "
       "Example.COM:443 200 5120\n"
       "2023-10-10 13:55:37 10.0.0.1 POST /b - 443 192.0.2.9 - - - - 404 -\n",
       {"/a.aspx?q=1 | GET|/a.aspx?q=1|HTTP/1.1|200|5120|http://ref.example/"
        "~x|Mozilla/5.0 (Windows NT 10.0; Win64)|example.com",
        "/b | POST|/b||404|0|||"}},
      // CloudFront's names: the Host header sent (x-host-header) is the
      // site, not the distribution's domain (cs(Host)) named before it.
      {"W3C, CloudFront",
       "#Version: 1.0\n"
       "#Fields: date time x-edge-location sc-bytes c-ip cs-method cs(Host) "
       "cs-uri-stem sc-status cs(Referer) cs(User-Agent) cs-uri-query "
       "cs(Cookie) x-edge-result-type x-edge-request-id x-host-header "
       "cs-protocol cs-bytes time-taken x-forwarded-for ssl-protocol "
       "ssl-cipher x-edge-response-result-type cs-protocol-version\n"
       "2019-12-04\t21:02:31\tLAX1\t392\t192.0.2.100\tGET\t"
       "d111111abcdef8.cloudfront.net\t/index.html\t200\t-\t"
       "Mozilla/5.0%20(Windows)\t-\t-\tHit\tSOX4xwn4XV6Q4rgb7XiVGOHms\t"
       "WWW.Example.com\thttps\t23\t0.001\t-\tTLSv1.2\t"
       "ECDHE-RSA-AES128-GCM-SHA256\tHit\tHTTP/2.0\n",
       {"/index.html | GET|/index.html|HTTP/2.0|200|392||Mozilla/5.0 "
        "(Windows)|www.example.com"}},
      {"Caddy",
       "{\"level\":\"info\",\"ts\":1696946136.5,\"logger\":\"http.log.access."
       "log0\",\"msg\":\"handled request\",\"request\":{\"remote_ip\":\"192."
       "0.2.7\",\"remote_port\":\"5000\",\"client_ip\":\"192.0.2.7\","
       "\"proto\":\"HTTP/2.0\",\"method\":\"GET\",\"host\":\"Shop.Example:"
       "8443\",\"uri\":\"/p?id=3\",\"headers\":{\"User-Agent\":[\"curl/8.0 "
       "\\\"x\\\"\"],\"Referer\":[\"https://a.example/\"]}},\"bytes_read\":0,"
       "\"duration\":0.001,\"size\":1234,\"status\":200,\"resp_headers\":{}}"
       "\n"
       "{\"level\":\"info\",\"ts\":1696946137,\"logger\":\"http.log.access\","
       "\"request\":{\"client_ip\":\"192.0.2.8\",\"uri\":\"/\"},"
       "\"status\":304}\n"
       // A broken escape in a header the record takes: the line is still a
       // record, as when its headers are not read, the header left empty.
       "{\"ts\":1696946138,\"logger\":\"http.log.access\",\"request\":{"
       "\"client_ip\":\"192.0.2.9\",\"method\":\"GET\",\"uri\":\"/q\","
       "\"headers\":{\"User-Agent\":[\"bad \\q\"]}},\"size\":\"9\","
       "\"status\":200}\n",
       {"/p?id=3 | GET|/p?id=3|HTTP/2.0|200|1234|https://a.example/|curl/8.0 "
        "\"x\"|shop.example",
        "/index.html | |/||304|0|||", "/q | GET|/q||200|0|||"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ScanFields(c.log), c.records) << c.name;
  }
}

// Without FullRecords the scan leaves RecordFields alone.
TEST(RecordFieldsTest, LeftEmptyUnlessAskedFor) {
  EXPECT_EQ(ScanFields("192.0.2.1 - - [05/Mar/2009:14:02:17 +0100] \"GET /a "
                       "HTTP/1.1\" 200 1 \"r\" \"a\"\n",
                       false),
            std::vector<std::string>{"/a | |||0|0|||"});
}

// A combined log of `lines` varied requests.
std::string VariedLog(int lines) {
  static const char* const kMethods[] = {"GET", "POST", "HEAD", "PROPFIND"};
  static const char* const kPaths[] = {"/", "/a/", "/b.html?q=1", "/c.css",
                                       "/robots.txt"};
  static const char* const kStatus[] = {"200", "304", "404", "500", "-"};
  static const char* const kReferrers[] = {"-", "http://r.example/x?y=1",
                                           "https://s.example:8443/"};
  static const char* const kAgents[] = {"Mozilla/5.0 (X11; Linux x86_64)",
                                        "Googlebot/2.1", "-", "say \\\"hi\\\""};
  std::mt19937 random(7);
  std::string log;
  for (int i = 0; i < lines; ++i) {
    log += "192.0.2." + std::to_string(random() % 250) +
           " - - [01/Mar/2024:00:00:" + std::to_string(10 + i % 50) +
           " +0000] \"" + kMethods[random() % 4] + " " + kPaths[random() % 5] +
           " HTTP/1." + std::to_string(random() % 2) + "\" " +
           kStatus[random() % 5] + " " + std::to_string(random() % 100000);
    if (random() % 4) {
      log += std::string(" \"") + kReferrers[random() % 3] + "\" \"" +
             kAgents[random() % 4] + "\"";
    }
    log += "\n";
  }
  return log;
}

// A log large enough to be read on several threads, native and with the
// virtual host before each line: the same fields, the host besides.
TEST(RecordFieldsTest, SameFieldsOnEveryThreadAndWrapped) {
  const std::string log = VariedLog(45000);
  ASSERT_GT(log.size(), 4u << 20);
  const std::vector<std::string> native = ScanFields(log);
  ASSERT_EQ(native.size(), 45000u);
  std::vector<std::string> wrapped = native;
  for (std::string& record : wrapped) record += "www.example.net";
  EXPECT_EQ(ScanFields(convert::ConvertText(log, convert::Target::kVhost)),
            wrapped);
  // The lines read one at a time: the same records as in one scan.
  std::vector<std::string> one_by_one;
  size_t at = 0;
  for (int i = 0; i < 200; ++i) {
    const size_t end = log.find('\n', at) + 1;
    for (std::string& record : ScanFields(log.substr(at, end - at))) {
      one_by_one.push_back(record);
    }
    at = end;
  }
  EXPECT_TRUE(std::equal(one_by_one.begin(), one_by_one.end(), native.begin()));
}

}  // namespace
}  // namespace la
