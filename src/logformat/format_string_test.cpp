// Format strings of both syntaxes: what each line gives as a record, which
// lines are not in the format, and which strings are refused and why.
#include "logformat/format_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "logformat/given_format.h"

namespace la::logformat {
namespace {

// Every field of the record of `line`, "|" between them, or "not in format".
std::string Fields(std::string_view format_text, std::string_view line) {
  std::string error;
  const auto format = CompileFormatString(format_text, &error);
  if (format == nullptr) return "error: " + error;
  const auto reader = MakeStringReader(format);
  reader->ReadDetails(true);
  std::string padded(line);
  padded.append(formats::kLinePadding, '"');
  formats::LineRecord r;
  if (reader->Read(std::string_view(padded).substr(0, line.size()), r) !=
      formats::LineKind::kRecord) {
    return "not in format";
  }
  const std::string status = std::to_string(r.status);
  const std::string size = std::to_string(r.size);
  std::string out;
  for (const std::string_view field :
       {r.token, r.time, r.path, r.method, r.protocol, std::string_view(status),
        std::string_view(size), r.referrer, r.agent, r.vhost}) {
    if (!out.empty()) out += '|';
    out += field;
  }
  return out;
}

struct Case {
  std::string_view format;
  std::string_view line;
  std::string_view expected;
};

constexpr std::string_view kNginxCombined =
    "$remote_addr - $remote_user [$time_local] \"$request\" $status "
    "$body_bytes_sent \"$http_referer\" \"$http_user_agent\"";
constexpr std::string_view kApacheCombined =
    "%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-agent}i\\\"";

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + "\n" + std::string(c.line));
    // The status and the size print as numbers even when nothing gave them.
    EXPECT_EQ(Fields(c.format, c.line), c.expected);
  }
}

TEST(NginxFormat, ReadsEveryFieldOfItsLines) {
  ExpectCases({
      {kNginxCombined,
       R"L(1.2.3.4 - bob [10/Oct/2026:13:55:36 +0200] "GET /a?b=1 HTTP/1.1" 200 512 "http://r/" "Mozilla/5.0 (X11, Linux)")L",
       "1.2.3.4|10/Oct/2026:13:55:36 +0200|/a?b=1|GET|HTTP/1.1|200|512|http://"
       "r/|Mozilla/5.0 (X11, Linux)|"},
      // nginx's escapes undone; "-" is an empty field.
      {kNginxCombined,
       R"L(::1 - - [10/Oct/2026:13:55:36 +0200] "GET / HTTP/1.1" 304 - "-" "say \x22hi\x22 \x5C \xC3\xA9")L",
       "::1|10/Oct/2026:13:55:36 +0200|/|GET|HTTP/1.1|304|0||say \"hi\" \\ "
       "\xC3\xA9|"},
      // The fields after the request missing, all or some.
      {kNginxCombined,
       R"L(h - - [10/Oct/2026:13:55:36 +0200] "GET /x HTTP/1.0")L",
       "h|10/Oct/2026:13:55:36 +0200|/x|GET|HTTP/1.0|0|0|||"},
      {kNginxCombined,
       R"L(h - - [10/Oct/2026:13:55:36 +0200] "GET /x HTTP/1.0" 404 7)L",
       "h|10/Oct/2026:13:55:36 +0200|/x|GET|HTTP/1.0|404|7|||"},
      // Literal text that differs, before the request or after it.
      {kNginxCombined,
       R"L(h + - [10/Oct/2026:13:55:36 +0200] "GET /x HTTP/1.0" 200 1 "-" "-")L",
       "not in format"},
      {kNginxCombined,
       R"L(h - - [10/Oct/2026:13:55:36 +0200] "GET /x HTTP/1.0" 200 1 "-" - "-")L",
       "not in format"},
      {kNginxCombined, R"L(h - - [yesterday] "GET /x HTTP/1.0" 200 1 "-" "-")L",
       "not in format"},
      // nginx's main: the forwarded addresses after the combined fields.
      {std::string_view("$remote_addr - $remote_user [$time_local] "
                        "\"$request\" $status $body_bytes_sent "
                        "\"$http_referer\" \"$http_user_agent\" "
                        "\"$http_x_forwarded_for\""),
       R"L(10.0.0.9 - - [10/Oct/2026:13:55:36 +0000] "GET / HTTP/1.1" 200 5 "-" "curl" "1.2.3.4, 5.6.7.8")L",
       "10.0.0.9|10/Oct/2026:13:55:36 +0000|/|GET|HTTP/1.1|200|5||curl|"},
      // The forwarded address as the client; an ISO time; the request's
      // parts; the host without its port; $bytes_sent as the size.
      {"$http_x_forwarded_for - [$time_iso8601] \"$request_method "
       "$request_uri $server_protocol\" $status $bytes_sent $host",
       R"L(1.2.3.4, 10.0.0.2 - [2026-10-10T13:55:36-05:30] "POST /f?q HTTP/2.0" 201 9 Example.COM:8080)L",
       "1.2.3.4|10/Oct/2026:13:55:36 -0530|/f?q|POST|HTTP/2.0|201|9|||"
       "example.com"},
      // $uri and $args make the path; "-" is no query; $msec is the time
      // only where no other time is.
      {"$remote_addr $msec $uri $args", "h 1700000000.123 /p x=1",
       "h|14/Nov/2023:22:13:20 +0000|/p?x=1|||0|0|||"},
      {"$remote_addr $msec [$time_local] $uri $args",
       "h 1700000000.123 [10/Oct/2026:13:55:36 +0200] /p -",
       "h|10/Oct/2026:13:55:36 +0200|/p|||0|0|||"},
      // A variable with no field of the record is read over.
      {"$remote_addr [$time_local] $request_time \"$request\"",
       R"L(h [10/Oct/2026:13:55:36 +0200] 0.005 "GET /r HTTP/1.1")L",
       "h|10/Oct/2026:13:55:36 +0200|/r|GET|HTTP/1.1|0|0|||"},
  });
}

TEST(NginxFormat, JsonEscapesAreUndone) {
  // escape=json before the string, as nginx's log_format takes it.
  std::string error;
  const auto format = ReadGivenFormat(
      R"L(escape=json {"ip":"$remote_addr","t":"$time_local","r":"$request","ua":"$http_user_agent"})L",
      &error);
  ASSERT_TRUE(format) << error;
  const auto reader = format->MakeReader();
  reader->ReadDetails(true);
  std::string line =
      R"L({"ip":"1.2.3.4","t":"10/Oct/2026:13:55:36 +0200","r":"GET / HTTP/1.1","ua":"A \"q\" \u00e9 \ud83d\ude00 \\"})L";
  const size_t size = line.size();
  line.append(formats::kLinePadding, ' ');
  formats::LineRecord record;
  ASSERT_EQ(reader->Read(std::string_view(line).substr(0, size), record),
            formats::LineKind::kRecord);
  EXPECT_EQ(record.token, "1.2.3.4");
  EXPECT_EQ(record.agent, "A \"q\" \xC3\xA9 \xF0\x9F\x98\x80 \\");
}

TEST(ApacheFormat, ReadsEveryFieldOfItsLines) {
  ExpectCases({
      // Apache's \" and \xhh escapes undone.
      {kApacheCombined,
       R"L(1.2.3.4 - - [10/Oct/2026:13:55:36 -0700] "GET /a HTTP/1.1" 200 2326 "http://r/?a=\"b\"" "Mozilla \"x\" \xc3\xa9")L",
       "1.2.3.4|10/Oct/2026:13:55:36 -0700|/a|GET|HTTP/1.1|200|2326|http://r/"
       "?a=\"b\"|Mozilla \"x\" \xC3\xA9|"},
      // A split time: the date and time, the milliseconds, the zone.
      {"%a [%{%d/%b/%Y %T}t.%{msec_frac}t %{%z}t] \"%r\" %s %B",
       R"L(::1 [10/Oct/2026 13:55:36.123 +0200] "GET / HTTP/1.1" 404 0)L",
       "::1|10/Oct/2026:13:55:36 +0200|/|GET|HTTP/1.1|404|0|||"},
      // A time without a zone is UTC; the request's parts; %U%q.
      {"%h %{%Y-%m-%d %H:%M:%S}t %m %U%q %H %>s",
       "h 2026-10-10 13:55:36 GET /x?y HTTP/1.1 200",
       "h|10/Oct/2026:13:55:36 +0000|/x?y|GET|HTTP/1.1|200|0|||"},
      {"%h %{end:sec}t %{begin:msec}t %U", "h 1700000000 1700000000999 /e",
       "h|14/Nov/2023:22:13:20 +0000|/e|||0|0|||"},
      // %>s before %s, %b before %O, %v before %V, %h before the forwarded.
      {"%{X-Forwarded-For}i %h %V %v %t \"%r\" %s %>s %O %b",
       R"L(9.9.9.9 h www.b.org:80 a.org [10/Oct/2026:13:55:36 +0000] "GET / HTTP/1.1" 302 200 900 800)L",
       "h|10/Oct/2026:13:55:36 +0000|/|GET|HTTP/1.1|200|800|||a.org"},
      // Fields with no field of the record; %% is a '%'.
      {"%h %D %T %p %I %t 100%% \"%r\"",
       R"L(h 1234 0 443 77 [10/Oct/2026:13:55:36 +0000] 100% "GET / HTTP/1.1")L",
       "h|10/Oct/2026:13:55:36 +0000|/|GET|HTTP/1.1|0|0|||"},
      {"%h %t 100%% \"%r\"",
       R"L(h [10/Oct/2026:13:55:36 +0000] 100 "GET / HTTP/1.1")L",
       "not in format"},
  });
}

TEST(FormatString, BadStringsSayWhatAndWhere) {
  ExpectCases({
      {"%h %Z %t", "", "error: unknown directive '%Z' at column 4"},
      {"%h %{Referer i %t", "", "error: unclosed '{' at column 5"},
      {"%h %t %", "", "error: '%' without its directive letter at column 7"},
      {"%h %{%Q}t", "",
       "error: unknown time conversion '%Q' in %{%Q}t at "
       "column 4"},
      {"%l %u %t \"%r\"", "",
       "error: no client field (%h, %a, %{X-Forwarded-For}i) in the format"},
      {"$remote_addr \"$request\"", "",
       "error: no time field ($time_local, $time_iso8601, $msec) in the "
       "format"},
      {"$remote_addr ${time_local", "", "error: unclosed '{' at column 15"},
  });
}

}  // namespace
}  // namespace la::logformat
