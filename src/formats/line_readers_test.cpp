// The line readers of the formats other than the native one: what each
// line gives, and which lines are the format's own or not in it.
#include "formats/line_readers.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/common_head.h"
#include "formats/log_format.h"

namespace la::formats {
namespace {

// Feeds hand-written logs to each non-native line reader and compares the kind and the client,
// time and path that come out of every line. ExpectLines makes one reader from the format table
// and passes a whole case table through it in order, so whatever a line leaves in the reader, such
// as W3C columns, reaches the rows after it. ReadLine pads each line as the scan would and copies
// the result into a Read, which compares by value and prints itself when a check fails. The common
// head that the wrapping formats look for is tested on its own.
struct Read {
  LineKind kind;
  std::string token, time, path;
  bool operator==(const Read&) const = default;
  // GoogleTest prints both sides of a failed EXPECT_EQ through this operator. The names are
  // indexed by the value of LineKind, so their order must follow the enum's (kRecord is 0, kOwn 1,
  // kNotInFormat 2), and a kind added there needs a name here, or the index runs past the array.
  friend std::ostream& operator<<(std::ostream& out, const Read& r) {
    const char* kinds[] = {"record", "own", "not in format"};
    return out << kinds[static_cast<int>(r.kind)] << " {" << r.token << " | "
               << r.time << " | " << r.path << "}";
  }
};

Read Record(std::string token, std::string time, std::string path) {
  return {LineKind::kRecord, std::move(token), std::move(time),
          std::move(path)};
}
// The fields are empty because ReadLine blanks them for every line that is no record; the kind
// alone decides the comparison.
const Read kOwn{LineKind::kOwn, "", "", ""};
const Read kNotInFormat{LineKind::kNotInFormat, "", "", ""};

// Reads `line` as the scan hands it on: with readable bytes after it, here
// bytes that would close a cut JSON object if the reader looked at them.
Read ReadLine(LineReader& reader, std::string_view line) {
  std::string padded(line);
  padded.append("\"}}");
  // The three bytes before this come on top of the padding, so a reader that looks ahead the full
  // kLinePadding bytes still stays within the string.
  padded.append(kLinePadding, ' ');
  LineRecord record;
  const LineKind kind =
      reader.Read(std::string_view(padded).substr(0, line.size()), record);
  // A reader sets the fields only for a record, so for the other kinds they are not compared.
  if (kind != LineKind::kRecord) return {kind, "", "", ""};
  // The views may point into `padded`, which is gone when this returns, or into the reader, which
  // may overwrite them at its next line. They have to be copied here.
  return Record(std::string(record.token), std::string(record.time),
                std::string(record.path));
}

struct Case {
  std::string line;
  Read expected;
};

// Reads the lines of one log in order with a reader of `format`.
void ExpectLines(LogFormat format, const std::vector<Case>& cases) {
  // One reader serves all rows, so the order of the rows is part of the test. The native format
  // cannot be passed: its entry has a null make_reader.
  const std::unique_ptr<LineReader> reader = EntryOf(format).make_reader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // EXPECT, not ASSERT, lets the rows after a failure run too. A failed "#Fields:" row can
    // therefore bring down the rows that depend on it, so read the first failure first.
    EXPECT_EQ(ReadLine(*reader, c.line), c.expected);
  }
}

constexpr std::string_view kCommon =
    "192.0.2.10 - - [10/Oct/2023:09:00:01 +0200] \"GET /docs/a.html?x=1 "
    "HTTP/1.1\" 200 512 \"http://example.org/\" \"Mozilla/5.0 (X11)\"";
// The time keeps the zone as written, +0200 with no conversion to UTC, and the path keeps its
// query. The tests of both wrapping formats expect exactly this record, which shows that nothing
// of the prefix gets into the fields.
const Read kCommonRecord =
    Record("192.0.2.10", "10/Oct/2023:09:00:01 +0200", "/docs/a.html?x=1");

// The prefix has to bring its own final space or other end, as nothing is put between it and the
// line.
std::string With(std::string_view prefix) {
  return std::string(prefix) + std::string(kCommon);
}

TEST(CommonLine, HeadIsTokenThenTwoTokensThenBracket) {
  const std::pair<std::string_view, bool> cases[] = {
      {"192.0.2.10 - - [x]", true},
      {"192.0.2.10 - frank [x]", true},
      {"anon-203-0-113-0.isp.example - - [x]", true},
      {"www.example.com:443 192.0.2.10 - - [x]", false},
      {"192.0.2.10 - [x]", false},
      {" - - [x]", false},
      {"192.0.2.10  - - [x]", false},
      {"192.0.2.10 - -", false},
      {"192.0.2.10 - - x [x]", false},
      {"192.0.2.10 - - [", true},
      {"192.0.2.10 - - ", false},
  };
  for (const auto& [line, common] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(HasCommonHead(line), common);
    // With padding after the line that would give it another shape.
    std::string padded(line);
    padded.append(" - - [").append(kLinePadding, ' ');
    // The view ends where the line does, though more bytes are readable behind it. Both functions
    // must give the same answer for the same line.
    EXPECT_EQ(
        HasCommonHeadPadded(std::string_view(padded).substr(0, line.size())),
        common);
  }
}

TEST(VhostCombined, RecordIsThatOfTheLineAfterTheHostAndPort) {
  ExpectLines(
      LogFormat::kVhostCombined,
      {
          {With("www.example.com:443 "), kCommonRecord},
          {With("[2001:db8::1]:8080 "), kCommonRecord},
          // A request without a path is a record that asks for nothing.
          {"www.example.com:80 192.0.2.10 - - [10/Oct/2023:09:00:01 +0000] "
           "\"-\" 400 0 \"-\" \"-\"",
           Record("192.0.2.10", "10/Oct/2023:09:00:01 +0000", "")},
          {With("www.example.com "), kNotInFormat},
          {With("www.example.com:https "), kNotInFormat},
          {std::string(kCommon), kNotInFormat},
          {"www.example.com:443 192.0.2.10 - - [10/Oct/2023:09:00:01",
           kNotInFormat},
          {"www.example.com:443 garbage", kNotInFormat},
          {"", kNotInFormat},
      });
}

// Three kinds of prefix are accepted: the month-name time, with its day padded or not; the
// "<190>1" form with its message id and structured data; and an ISO 8601 time. In the second, the
// "\]" inside a quoted value must not end the element, and a byte order mark may stand before the
// message. The expected time is the wrapped line's 09:00:01 +0200, never the prefix's 13:55:36.
TEST(SyslogWrapped, RecordIsThatOfTheWrappedLineWithItsOwnTime) {
  // A good prefix before text that is no access line gives kOwn, as for systemd. A good prefix
  // before an access line that breaks off inside its time gives kNotInFormat, as does a prefix
  // that is itself malformed: no colon after the program, no program, a month that is not English,
  // a minute of one digit, or a priority that is no number.
  ExpectLines(
      LogFormat::kSyslog,
      {
          {With("Oct 10 13:55:36 web1 nginx: "), kCommonRecord},
          {With("Mar  8 13:55:36 web1 nginx[1234]: "), kCommonRecord},
          {With("Mar 8 13:55:36 web1 nginx[1234]: "), kCommonRecord},
          {With("<190>Oct 10 13:55:36 web1 nginx: "), kCommonRecord},
          {With("<190>1 2023-10-10T13:55:36.123Z web1 nginx 812 - - "),
           kCommonRecord},
          {With("<190>1 2023-10-10T13:55:36Z web1 nginx - ID47 "
                "[origin ip=\"192.0.2.1\" x=\"a\\]b\"][meta seq=\"1\"] "),
           kCommonRecord},
          {With("<190>1 2023-10-10T13:55:36Z web1 nginx - - - \xEF\xBB\xBF"),
           kCommonRecord},
          {With("2023-10-10T13:55:36.123456+00:00 web1 nginx: "),
           kCommonRecord},
          {With("2023-10-10T13:55:36.123456+00:00 web1 apache2[77]: "),
           kCommonRecord},
          // Another program logging through syslog.
          {"Oct 10 13:55:37 web1 systemd[1]: Started nginx.service.", kOwn},
          {"2023-10-10T13:55:36.123456+00:00 web1 kernel: eth0 up", kOwn},
          {With("Oct 10 13:55:36 web1 nginx "), kNotInFormat},
          {With("Oct 10 13:55:36 web1: "), kNotInFormat},
          {With("Okt 10 13:55:36 web1 nginx: "), kNotInFormat},
          {With("Oct 10 13:5:36 web1 nginx: "), kNotInFormat},
          {With("<19x>Oct 10 13:55:36 web1 nginx: "), kNotInFormat},
          {"<190>1 2023-10-10T13:55:36Z web1 nginx - - [sd x=\"1\" up",
           kNotInFormat},
          {"Oct 10 13:55:36 web1 nginx: 192.0.2.10 - - [10/Oct/2023:09:00:01",
           kNotInFormat},
          {std::string(kCommon), kNotInFormat},
          {"Oct 10", kNotInFormat},
          {"<1", kNotInFormat},
          {"", kNotInFormat},
      });
}

// Of these fifteen columns a record takes five: date (1), time (2), cs-uri-stem (5), cs-uri-query
// (6) and c-ip (9). The server's own address in column 3 looks just like a client's, so a reader
// that miscounted would return 10.0.0.5.
constexpr std::string_view kIisFields =
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port "
    "cs-username c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus "
    "sc-win32-status time-taken";

// Stem and query are joined with "?", so "/search" and "q=a&b=c" give "/search?q=a&b=c", while a
// query of "-" adds nothing. Times come out as +0000 without their fraction, and column names
// match in either case.
TEST(W3cExtended, ColumnsFollowTheFieldsLineInForceEvenWhenItChanges) {
  // Each "#Fields:" row governs the rows down to the next one, so moving a row can change what it
  // should give. A separator at the end opens an empty last column: with fourteen columns named,
  // nine numbers and a final space make fourteen values and a record, but without that space there
  // are thirteen and the line is refused.
  ExpectLines(
      LogFormat::kW3c,
      {
          // Before any "#Fields:" line the columns are unknown.
          {"2023-10-10 13:55:36 10.0.0.5 GET /a.htm - 443 - 192.0.2.10 UA - "
           "200 0 0 15",
           kNotInFormat},
          {"#Software: Microsoft Internet Information Services 10.0", kOwn},
          {"#Version: 1.0", kOwn},
          {std::string(kIisFields), kOwn},
          {"2023-10-10 13:55:36 10.0.0.5 GET /a.htm - 443 - 192.0.2.10 "
           "Mozilla/5.0+(X11) - 200 0 0 15",
           Record("192.0.2.10", "10/Oct/2023:13:55:36 +0000", "/a.htm")},
          {"2023-10-10 13:55:37 10.0.0.5 GET /search q=a&b=c 443 - "
           "pc7.isp.example - - 200 0 0 15",
           Record("pc7.isp.example", "10/Oct/2023:13:55:37 +0000",
                  "/search?q=a&b=c")},
          // Too few columns, a date that is no date.
          {"2023-10-10 13:55:38 10.0.0.5 GET /a.htm", kNotInFormat},
          {"2023-13-10 13:55:38 10.0.0.5 GET /a.htm - 443 - 192.0.2.10 - - "
           "200 0 0 15",
           kNotInFormat},
          {"2023-10-10 1:55:38 10.0.0.5 GET /a.htm - 443 - 192.0.2.10 - - "
           "200 0 0 15",
           kNotInFormat},
          {"", kNotInFormat},
          // A restart with other columns, tab-separated, in another order.
          {"#Fields: c-ip\tcs-uri-stem\tdate\ttime\tcs-uri-query", kOwn},
          {"198.51.100.7\t/b/\t2024-02-29\t23:59:59.250\t-",
           Record("198.51.100.7", "29/Feb/2024:23:59:59 +0000", "/b/")},
          // Columns without the client: no records until the next list.
          {"#Fields: date time cs-uri-stem", kOwn},
          {"2024-03-01 00:00:00 /c.htm", kNotInFormat},
          {"#Fields: DATE TIME C-IP CS-URI-STEM", kOwn},
          {"2024-03-01 00:00:01 192.0.2.1 /c.htm",
           Record("192.0.2.1", "01/Mar/2024:00:00:01 +0000", "/c.htm")},
          // The last column named ends at a separator after it.
          {"2024-03-01 00:00:01 192.0.2.1 /d.htm extra\tcolumns",
           Record("192.0.2.1", "01/Mar/2024:00:00:01 +0000", "/d.htm")},
          {"2024-03-01 00:00:01 192.0.2.1 ",
           Record("192.0.2.1", "01/Mar/2024:00:00:01 +0000", "")},
          {"2024-03-01 00:00:01 192.0.2.1", kNotInFormat},
          // Columns after the last one a record takes are counted, beyond
          // sixteen bytes too.
          {"#Fields: date time c-ip cs-uri-stem a b c d e f g h i j", kOwn},
          {"2024-03-01 00:00:02 192.0.2.1 /e.htm 1 2 3 4 5 6 7 8 9 10",
           Record("192.0.2.1", "01/Mar/2024:00:00:02 +0000", "/e.htm")},
          {"2024-03-01 00:00:02 192.0.2.1 /e.htm 1 2 3 4 5 6 7 8 9 ",
           Record("192.0.2.1", "01/Mar/2024:00:00:02 +0000", "/e.htm")},
          {"2024-03-01 00:00:02 192.0.2.1 /e.htm 1 2 3 4 5 6 7 8 9",
           kNotInFormat},
      });
}

// Good rows, bad times and bad dates alternate, so that anything a reader wrongly keeps from one
// row shows in the next. After 24:00:00 is refused on 2023-10-11, the next row must still give
// 11/Oct and not the date of the last good row. 2023-02-29 comes twice because a refused date must
// be refused again when it repeats.
TEST(W3cExtended, TimesOfLinesInARowEachKeepTheirOwnDate) {
  const auto line = [](std::string_view date, std::string_view time) {
    return std::string(date) + " " + std::string(time) + " 192.0.2.1 /a.htm";
  };
  const auto record = [](std::string time) {
    return Record("192.0.2.1", time, "/a.htm");
  };
  ExpectLines(LogFormat::kW3c,
              {
                  {"#Fields: date time c-ip cs-uri-stem", kOwn},
                  {line("2023-10-10", "13:55:36"),
                   record("10/Oct/2023:13:55:36 +0000")},
                  {line("2023-10-10", "23:59:59.9"),
                   record("10/Oct/2023:23:59:59 +0000")},
                  // A second of 60 is the last second of its minute, on its
                  // own date, also when the date was read before.
                  {line("2023-10-10", "23:59:60"),
                   record("10/Oct/2023:23:59:59 +0000")},
                  {line("2023-10-10", "00:00:01"),
                   record("10/Oct/2023:00:00:01 +0000")},
                  {line("2023-10-31", "23:59:60.5"),
                   record("31/Oct/2023:23:59:59 +0000")},
                  // A time out of range on a new date, then a good one on it.
                  {line("2023-10-11", "24:00:00"), kNotInFormat},
                  {line("2023-10-11", "00:00:02"),
                   record("11/Oct/2023:00:00:02 +0000")},
                  {line("2023-10-11", "00:60:00"), kNotInFormat},
                  {line("2023-10-11", "00:x0:00"), kNotInFormat},
                  {line("2023-10-11", "00:00:03"),
                   record("11/Oct/2023:00:00:03 +0000")},
                  // A date that is no day, in a row.
                  {line("2023-02-29", "00:00:04"), kNotInFormat},
                  {line("2023-02-29", "00:00:05"), kNotInFormat},
                  {line("2024-02-29", "00:00:06"),
                   record("29/Feb/2024:00:00:06 +0000")},
              });
}

TEST(W3cExtended, FieldsLineOfThousandsOfColumnsIsRead) {
  std::string fields = "#Fields:";
  std::string line;
  // Each turn adds one name and one value, which keeps the two lines in step. The columns a record
  // takes then stand at 5001 to 5004.
  for (int i = 0; i < 5000; ++i) {
    fields += " x-" + std::to_string(i);
    line += "- ";
  }
  fields += " date time c-ip cs-uri-stem";
  // No space is needed in front: the last "- " already ends in one.
  line += "2023-10-10 13:55:36 192.0.2.10 /a.htm";
  ExpectLines(
      LogFormat::kW3c,
      {{fields, kOwn},
       {line, Record("192.0.2.10", "10/Oct/2023:13:55:36 +0000", "/a.htm")}});
}

// `request` is the inside of the request object, without its braces. `ts` goes in as it stands, so
// a number is passed bare and a text has to bring its own quotes; `logger` is quoted here. The
// default 1696946136.9 is 13:55:36.9 UTC on 10 October 2023.
std::string Caddy(std::string_view request,
                  std::string_view ts = "1696946136.9",
                  std::string_view logger = "http.log.access.log0") {
  return "{\"level\":\"info\",\"ts\":" + std::string(ts) + ",\"logger\":\"" +
         std::string(logger) + "\",\"msg\":\"handled request\",\"request\":{" +
         std::string(request) + "},\"status\":200}";
}

// With both addresses present client_ip wins, and remote_ip serves only without it. Texts with an
// offset are brought to UTC: 15:55:36.5+02:00 and 12:55:36-0100 both give 13:55:36. For
// 2017-01-01T00:59:60.5+01:00 the second is held at 59 and the hour taken off, giving 23:59:59 on
// 31 December 2016.
TEST(CaddyJson, RecordFromClientUriAndTs) {
  const std::string time = "10/Oct/2023:13:55:36 +0000";
  // The logger decides first: "tls" or no logger at all gives kOwn, even without a request. With
  // an access logger, a missing or unusable client, uri or time gives kNotInFormat. The row cut to
  // 60 bytes ends inside the logger's value, and the bytes "\xC3\x28" are not valid UTF-8.
  ExpectLines(
      LogFormat::kCaddy,
      {
          {Caddy(R"("remote_ip":"10.0.0.1","client_ip":"192.0.2.10",)"
                 R"("uri":"/a.htm","headers":{"User-Agent":["x"]})"),
           Record("192.0.2.10", time, "/a.htm")},
          // Older versions write the remote address only.
          {Caddy(R"("remote_ip":"192.0.2.11","uri":"/a.htm")"),
           Record("192.0.2.11", time, "/a.htm")},
          // The fraction of a second is dropped; an ISO 8601 text is taken.
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")", "1696946136"),
           Record("192.0.2.10", time, "/")},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")",
                 R"("2023-10-10T13:55:36.123Z")"),
           Record("192.0.2.10", time, "/")},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")",
                 R"("2023-10-10T15:55:36.5+02:00")"),
           Record("192.0.2.10", time, "/")},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")",
                 R"("2023-10-10T12:55:36-0100")"),
           Record("192.0.2.10", time, "/")},
          // A leap second is the last second of its minute, on its date.
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")",
                 R"("2016-12-31T23:59:60Z")"),
           Record("192.0.2.10", "31/Dec/2016:23:59:59 +0000", "/")},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")",
                 R"("2017-01-01T00:59:60.5+01:00")"),
           Record("192.0.2.10", "31/Dec/2016:23:59:59 +0000", "/")},
          // JSON escapes decoded.
          {Caddy(R"("client_ip":"192.0.2.10",)"
                 R"("uri":"/s?a=1\u0026b=\"2\"\\\/caf\u00e9")"),
           Record("192.0.2.10", time, "/s?a=1&b=\"2\"\\/caf\xC3\xA9")},
          // Objects of the server's other loggers, or of none.
          {R"({"level":"info","ts":1696946136.9,"logger":"tls","msg":"x"})",
           kOwn},
          {R"({"level":"info","msg":"serving initial configuration"})", kOwn},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")", "1696946136",
                 "http.log.accesslog"),
           Record("192.0.2.10", time, "/")},
          // Not lines of the format.
          {Caddy(R"("client_ip":"192.0.2.10")"), kNotInFormat},
          {Caddy(R"("uri":"/")"), kNotInFormat},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")", "\"yesterday\""),
           kNotInFormat},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")", "1e300"),
           kNotInFormat},
          {Caddy(R"("client_ip":"192.0.2.10","uri":7)"), kNotInFormat},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")").substr(0, 60),
           kNotInFormat},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/a\u00")"), kNotInFormat},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/)"
                 "\xC3\x28"
                 R"(")"),
           kNotInFormat},
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/")") + " trailing",
           kNotInFormat},
          {"[1,2,3]", kNotInFormat},
          // Only the fields a record takes are parsed: a value skipped is
          // checked for its strings, not its syntax or escapes; keys are
          // compared as written.
          {Caddy(R"("client_ip":"192.0.2.10","uri":"/",)"
                 R"("headers":{"a" 1,"b":"\q","c":[01,tru}})"),
           Record("192.0.2.10", time, "/")},
          {Caddy(R"("client_\u0069p":"192.0.2.10","uri":"/")"), kNotInFormat},
          {R"({"logg\u0065r":"http.log.access"})", kOwn},
          {std::string(kCommon), kNotInFormat},
          {"", kNotInFormat},
      });
}

// Goes forward over midnight (1696982399 to 1696982400), back a day, and between numbers and
// texts, so a day remembered from one row must not stick to the next. Fractions round down, not
// towards zero: -0.5 is 23:59:59 on the last day of 1969.
TEST(CaddyJson, TimesOfLinesInARowCrossingDaysBothWays) {
  const std::string request = R"("client_ip":"192.0.2.10","uri":"/")";
  const auto at = [&](std::string ts, std::string time) {
    return Case{Caddy(request, ts), Record("192.0.2.10", time, "/")};
  };
  ExpectLines(LogFormat::kCaddy,
              {
                  at("1696946136", "10/Oct/2023:13:55:36 +0000"),
                  at("1696946137.5", "10/Oct/2023:13:55:37 +0000"),
                  at("1696982399", "10/Oct/2023:23:59:59 +0000"),
                  at("1696982400", "11/Oct/2023:00:00:00 +0000"),
                  at("1696946136", "10/Oct/2023:13:55:36 +0000"),
                  at(R"("2023-10-12T01:02:03Z")", "12/Oct/2023:01:02:03 +0000"),
                  at("1696946199", "10/Oct/2023:13:56:39 +0000"),
                  {Caddy(request, "1e300"), kNotInFormat},
                  at("1696946200", "10/Oct/2023:13:56:40 +0000"),
                  at("-1", "31/Dec/1969:23:59:59 +0000"),
                  at("-0.5", "31/Dec/1969:23:59:59 +0000"),
                  at("0", "01/Jan/1970:00:00:00 +0000"),
              });
}

TEST(CaddyJson, WhatALineIsDoesNotHangOnTheBytesAfterIt) {
  // The brackets do not balance, in a value the reader skips: the object
  // ends before the line does.
  const std::string line = R"({"logger":"tls","a"::[]}})";
  // These are bytes that mean something to a JSON parser or end a line. ReadLine is not used
  // because it fixes the bytes that follow.
  for (char after : {'"', '}', ',', ']', '\n'}) {
    SCOPED_TRACE(after);
    const std::string padded = line + std::string(kLinePadding, after);
    LineRecord record;
    EXPECT_EQ(MakeCaddyReader()->Read(
                  std::string_view(padded).substr(0, line.size()), record),
              LineKind::kNotInFormat);
  }
}

TEST(CaddyJson, DeepOrHugeObjects) {
  // There is an access logger but no request, so this is no record at any depth. The
  // `deep_skipped` line nests far deeper and is one, because its fields are there.
  std::string deep = R"({"logger":"http.log.access","a":)";
  deep += std::string(5000, '[') + std::string(5000, ']') + "}";
  // Nesting in a value the record does not take is skipped, however deep.
  const std::string deep_skipped =
      Caddy(R"("client_ip":"192.0.2.10","uri":"/","a":)" +
            std::string(100000, '[') + std::string(100000, ']'));
  std::string huge = Caddy(R"("client_ip":"192.0.2.10","uri":"/)" +
                           std::string(kMaxLineBytes, 'a') + "\"");
  // The cut falls inside the uri, whose closing quote is lost. The quote and two braces that
  // ReadLine puts behind the line would complete the object, so a reader that went by them would
  // return a record here.
  huge.resize(kMaxLineBytes);  // as the scan cuts it
  // The good line comes last, so it also shows that the same reader still works after two refused
  // lines.
  ExpectLines(LogFormat::kCaddy,
              {{deep, kNotInFormat},
               {huge, kNotInFormat},
               {deep_skipped,
                Record("192.0.2.10", "10/Oct/2023:13:55:36 +0000", "/")}});
}

}  // namespace
}  // namespace la::formats
