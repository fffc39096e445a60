// The readers of the load balancers', storage services' and proxies' fixed
// formats: every field each line gives, and the lines that are not in the
// format. The sample lines follow the services' documented layouts.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cloud_fields.h"
#include "formats/line_readers.h"
#include "formats/log_format.h"

namespace la::formats {
namespace {

// Every field of a record, as one line of text for a readable failure.
std::string Fields(const LineRecord& r) {
  // The client and the time come first, and ExpectLines relies on this order when it compares the
  // start of this text. The numbers are always written, so a record without a status or a size
  // shows "0", while a missing text shows as nothing between two separators.
  return std::string(r.token) + " | " + std::string(r.time) + " | " +
         std::string(r.method) + " | " + std::string(r.path) + " | " +
         std::string(r.protocol) + " | " + std::to_string(r.status) + " | " +
         std::to_string(r.size) + " | " + std::string(r.referrer) + " | " +
         std::string(r.agent) + " | " + std::string(r.vhost);
}

// Neither this text nor kOwn can be mistaken for a record, since what Fields returns always holds
// " | ". That lets one string in each Case stand for all three outcomes.
constexpr std::string_view kNotInFormat = "not in format";
constexpr std::string_view kOwn = "own";

// The line is an owned string because many cases are pieced together from parts of the samples.
struct Case {
  std::string line;
  std::string expected;  // Fields of the record, or kNotInFormat or kOwn
};

// What a reader that reads every field makes of `line`, as the scan hands
// it on: with readable bytes after it that would look like more fields.
std::string ReadLine(LineReader& reader, std::string_view line) {
  // The view handed to the reader ends where the line does, but the bytes behind it are a quoted
  // field and then a run of quotes. A reader that ran past the end of its view would find a
  // closing quote or one field more there, and a cut line would pass as a whole one.
  std::string padded(line);
  padded.append(" \"x\" ");
  padded.append(kLinePadding, '"');
  LineRecord record;
  switch (
      reader.Read(std::string_view(padded).substr(0, line.size()), record)) {
    case LineKind::kRecord:
      // Fields copies the texts here because the record's views may point into `padded`, which is
      // gone once this function returns.
      return Fields(record);
    case LineKind::kOwn:
      return std::string(kOwn);
    case LineKind::kNotInFormat:
      break;
  }
  return std::string(kNotInFormat);
}

// Reads the lines of one log in order, with every field and without the
// details: then the client, time and path are the same.
void ExpectLines(LogFormat format, const std::vector<Case>& cases) {
  // One reader takes all the lines of the log, so whatever it keeps from one line to the next,
  // such as the text of the last day, is tested along with the parsing. The order of the cases
  // therefore matters.
  const std::unique_ptr<LineReader> reader = EntryOf(format).make_reader();
  reader->ReadDetails(true);
  // This second reader is never asked for the details, so below only its verdict, client, time and
  // path are compared. It also goes through the lines in order and keeps its own state.
  const std::unique_ptr<LineReader> brief = EntryOf(format).make_reader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadLine(*reader, c.line), c.expected);
    // Spaces follow the line here, where ReadLine puts quotes, so the same line is read with two
    // different tails. The string has to outlive the checks below, as the record may point into
    // it.
    std::string padded = c.line + std::string(kLinePadding, ' ');
    LineRecord record;
    const LineKind kind =
        brief->Read(std::string_view(padded).substr(0, c.line.size()), record);
    // A line outside the format must be refused without the details too. For a line that is the
    // format's own, only the answer of the detailed reader is compared.
    if (c.expected == kNotInFormat) {
      EXPECT_EQ(kind, LineKind::kNotInFormat);
    } else if (c.expected != kOwn) {
      // This leaves ExpectLines at once, as the record's fields mean nothing unless a record was
      // read. The remaining cases of the log are then not run.
      ASSERT_EQ(kind, LineKind::kRecord);
      // The separator after the time is part of the comparison, so a client or time that is merely
      // the beginning of the expected one does not match.
      EXPECT_TRUE(c.expected.starts_with(std::string(record.token) + " | " +
                                         std::string(record.time) + " | "));
      // The path is looked for between separators and not at its place, because the method stands
      // before it in the text and is one of the details this reader was not asked for.
      EXPECT_NE(c.expected.find(" | " + std::string(record.path) + " | "),
                std::string::npos);
    }
  }
}

// After the three durations come two statuses and two byte counts, "200 200 34 366". The record
// takes the first status and the second count, 366. ElbLog uses this line as well, as one its
// format must refuse.
constexpr std::string_view kAlb =
    "http 2018-07-02T22:23:00.186641Z app/my-loadbalancer/50dc6c495c0c9188 "
    "192.168.131.39:2817 10.0.0.1:80 0.000 0.001 0.000 200 200 34 366 "
    "\"GET http://www.example.com:80/a/b.html?q=1 HTTP/1.1\" "
    "\"curl/7.46.0\" - - "
    "arn:aws:elasticloadbalancing:us-east-2:123456789012:targetgroup/"
    "my-targets/73e2d6bc24d8a067 \"Root=1-58337262-36d228ad5d99923122bbe354\" "
    "\"-\" \"-\" 0 2018-07-02T22:22:48.364000Z \"forward\" \"-\" \"-\" "
    "\"10.0.0.1:80\" \"200\" \"-\" \"-\"";

TEST(AlbLog, FieldsOfTheDocumentedLayout) {
  // This is the sample from the space before "app/" on, without its type and time, so that a case
  // can put another beginning in front of it.
  const std::string rest = std::string(kAlb).substr(kAlb.find(" app/"));
  // The client loses only what follows its last colon: "2001:db8::7:4711" gives "2001:db8::7". The
  // host is put in lower case and loses its port. The second and third lines stop soon after the
  // agent and still count, so the columns behind it are optional, while the agent is not.
  ExpectLines(
      LogFormat::kAlb,
      {
          {std::string(kAlb),
           "192.168.131.39 | 02/Jul/2018:22:23:00 +0000 | GET | /a/b.html?q=1 "
           "| HTTP/1.1 | 200 | 366 |  | curl/7.46.0 | www.example.com"},
          // An IPv6 client keeps its colons; HTTP/2 over TLS; a quote
          // escaped in the agent; the URL without a path.
          {"h2 2018-07-02T22:23:00Z app/lb/1 2001:db8::7:4711 - -1 -1 -1 "
           "460 - 34 0 \"GET https://WWW.Example.com:443 HTTP/2.0\" "
           "\"say \\\"hi\\\"\" ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2",
           "2001:db8::7 | 02/Jul/2018:22:23:00 +0000 | GET |  | HTTP/2.0 | 460 "
           "| 0 |  | say \"hi\" | www.example.com"},
          // A request the balancer could not read.
          {"http 2018-07-02T22:23:00Z app/lb/1 192.0.2.1:1 - -1 -1 -1 400 - 0 "
           "0 \"- - - \" \"-\" - -",
           "192.0.2.1 |"
           " 02/Jul/2018:22:23:00 +0000 |  |  |  | 400 | 0 |  |  "
           "| "},
          // Another type, a time that is none, a line cut before the agent.
          {"tcp" + rest, std::string(kNotInFormat)},
          {"http 2018-02-30T22:23:00Z" + rest.substr(0, 0) +
               std::string(kAlb).substr(kAlb.find(" app/")),
           std::string(kNotInFormat)},
          {std::string(kAlb).substr(0, kAlb.find(" \"curl")),
           std::string(kNotInFormat)},
          {std::string(kAlb).substr(kAlb.find(' ') + 1),
           std::string(kNotInFormat)},
          {"", std::string(kNotInFormat)},
      });
}

// This layout has no type in front: the time is the first field. The byte counts are "0 29", and
// the record takes the second.
constexpr std::string_view kElb =
    "2015-05-13T23:39:43.945958Z my-loadbalancer 192.168.131.39:2817 "
    "10.0.0.1:80 0.000073 0.001048 0.000057 200 200 0 29 "
    "\"GET http://www.example.com:80/ HTTP/1.1\" \"curl/7.38.0\" - -";

// The two balancers' formats must not take each other's lines. Here a type before the time is
// refused, as is the whole ALB sample; AlbLog in turn refuses its sample without the type. A
// status of "-" reads as 0.
TEST(ElbLog, FieldsOfTheDocumentedLayout) {
  ExpectLines(
      LogFormat::kElb,
      {
          {std::string(kElb),
           "192.168.131.39 | 13/May/2015:23:39:43 +0000 | GET | / | HTTP/1.1 "
           "| 200 | 29 |  | curl/7.38.0 | www.example.com"},
          // A TCP listener's connection.
          {"2015-05-13T23:39:43.945958Z my-loadbalancer 192.168.131.39:2817 "
           "10.0.0.1:80 0.001069 0.000028 0.000041 - - 82 305 \"- - - \" "
           "\"-\" - -",
           "192.168.131.39 | 13/May/2015:23:39:43 +0000 |  |  |  | 0 | 305 |  "
           "|  | "},
          {"http " + std::string(kElb), std::string(kNotInFormat)},
          {std::string(kAlb), std::string(kNotInFormat)},
      });
}

// The same long id stands first and again after the client, once as the owner and once as the
// requester. After the request come "200 - 113 - 7 -", of which the record takes the status 200
// and the size 113.
constexpr std::string_view kS3 =
    "79a59df900b949e55d96a1e698fbacedfd6e09d98eacf8f8d5218e7cd47ef2be "
    "awsexamplebucket1 [06/Feb/2019:00:00:38 +0000] 192.0.2.3 "
    "79a59df900b949e55d96a1e698fbacedfd6e09d98eacf8f8d5218e7cd47ef2be "
    "3E57427F3EXAMPLE REST.GET.VERSIONING - "
    "\"GET /awsexamplebucket1?versioning HTTP/1.1\" 200 - 113 - 7 - "
    "\"https://example.org/\" \"S3Console/0.4\" - "
    "s9lzHYrFp76ZVxRcpX9+5cjAnEH2ROuNkd2BHfIa6UkFVdtjf5mKR3/eTPFvsiP/XV/"
    "VLi31234= SigV4 ECDHE-RSA-AES128-GCM-SHA256 AuthHeader "
    "awsexamplebucket1.s3.us-west-1.amazonaws.com TLSV1.2 - -";

// The host comes from a column well behind the agent, not from the target: the line that ends at
// the agent has none, although its request names a full URL. The size is the third value after the
// request, so the lifecycle line gives 0 and not the 1024 that follows. A client of "-" stays "-",
// while a referrer or agent of "-" becomes empty.
TEST(S3Log, FieldsOfTheDocumentedLayout) {
  ExpectLines(
      LogFormat::kS3,
      {
          // The remote IP is the client, not the bucket owner.
          {std::string(kS3),
           "192.0.2.3 | 06/Feb/2019:00:00:38 +0000 | GET | "
           "/awsexamplebucket1?versioning | HTTP/1.1 | 200 | 113 | "
           "https://example.org/ | S3Console/0.4 | "
           "awsexamplebucket1.s3.us-west-1.amazonaws.com"},
          // An older line that ends after the agent; a full URL as the
          // target; a key with escapes.
          {"owner bucket [06/Feb/2019:00:00:38 +0000] 2001:db8::3 - 3E57 "
           "WEBSITE.GET.OBJECT a%20b.html \"GET "
           "http://bucket.s3.amazonaws.com/a%20b.html HTTP/1.1\" 304 - - 12 "
           "7 - \"-\" \"Mozilla/5.0 (X11)\"",
           "2001:db8::3 | 06/Feb/2019:00:00:38 +0000 | GET | /a%20b.html | "
           "HTTP/1.1 | 304 | 0 |  | Mozilla/5.0 (X11) | "},
          // The lifecycle's own operations have no request.
          {"owner bucket [06/Feb/2019:00:00:38 +0000] - AmazonS3 3E57 "
           "S3.EXPIRE.OBJECT photo.jpg \"-\" - - - 1024 - - \"-\" \"-\" -",
           "- | 06/Feb/2019:00:00:38 +0000 |  |  |  | 0 | 0 |  |  | "},
          // Not an operation; a common-format line; a time not in brackets.
          {"owner bucket [06/Feb/2019:00:00:38 +0000] 192.0.2.3 - 3E57 GET - "
           "\"GET / HTTP/1.1\" 200 - 1 - 7 - \"-\" \"-\"",
           std::string(kNotInFormat)},
          {"192.0.2.3 - - [06/Feb/2019:00:00:38 +0000] \"GET / HTTP/1.1\" 200 "
           "1",
           std::string(kNotInFormat)},
          {"owner bucket 06/Feb/2019:00:00:38 192.0.2.3 - 3E57 REST.GET.OBJECT "
           "- \"GET / HTTP/1.1\" 200 - 1 - 7 - \"-\" \"-\"",
           std::string(kNotInFormat)},
          {std::string(kS3).substr(0, kS3.find(" \"GET")),
           std::string(kNotInFormat)},
      });
}

// The time is kept as written and not turned into UTC: 13:55:36+02:00 stays 13:55:36, and only the
// colon leaves the offset. Without an offset or "Z" the line is refused. The referrer and agent
// may be absent, and a size of "-" reads as 0.
TEST(NginxIso8601, CombinedLinesWithAnIsoTime) {
  ExpectLines(
      LogFormat::kNginxIso,
      {
          {"192.0.2.1 - frank [2023-10-10T13:55:36+02:00] \"GET /a?b=1 "
           "HTTP/1.1\" 200 512 \"http://example.org/\" \"say \\\"hi\\\"\"",
           "192.0.2.1 | 10/Oct/2023:13:55:36 +0200 | GET | /a?b=1 | HTTP/1.1 "
           "| 200 | 512 | http://example.org/ | say \"hi\" | "},
          {"2001:db8::1 - - [2023-10-10T11:55:36Z] \"POST / HTTP/2.0\" 201 -",
           "2001:db8::1 | 10/Oct/2023:11:55:36 +0000 | POST | / | HTTP/2.0 | "
           "201 | 0 |  |  | "},
          // The common time is the common format's.
          {"192.0.2.1 - - [10/Oct/2023:13:55:36 +0200] \"GET / HTTP/1.1\" 200 "
           "5",
           std::string(kNotInFormat)},
          {"192.0.2.1 - - [2023-10-10T13:55:36] \"GET / HTTP/1.1\" 200 5",
           std::string(kNotInFormat)},
          {"192.0.2.1 - [2023-10-10T13:55:36Z] \"GET / HTTP/1.1\" 200 5",
           std::string(kNotInFormat)},
      });
  // The bracket is judged by what follows it: the common date, a date that breaks off and a year
  // with a letter in it must all give false.
  EXPECT_TRUE(HasIsoTimeBracket("a - - [2023-10-10T13:55:36Z] x"));
  EXPECT_FALSE(HasIsoTimeBracket("a - - [10/Oct/2023:13:55:36 +0000] x"));
  EXPECT_FALSE(HasIsoTimeBracket("a - - [2023"));
  EXPECT_FALSE(HasIsoTimeBracket("a - - [20x3-10-10T13:55:36Z] x"));
}

// Runs of spaces pad the columns, so an empty word does not end the line here. The status is what
// follows the slash in "TCP_MISS/200". The URL is the last column a record needs, and the time
// must have its three digits after the dot.
TEST(SquidLog, FieldsOfTheNativeLayout) {
  ExpectLines(
      LogFormat::kSquid,
      {
          {"1286536308.779    180 192.168.0.224 TCP_MISS/200 411 GET "
           "http://www.Example.com/a/b?c=d - HIER_DIRECT/93.184.216.34 "
           "text/html",
           "192.168.0.224 | 08/Oct/2010:11:11:48 +0000 | GET | /a/b?c=d |  | "
           "200 | 411 |  |  | www.example.com"},
          // CONNECT names a host and port; a cached reply; few columns.
          {"1286536309.001      0 2001:db8::5 TCP_TUNNEL/200 5120 CONNECT "
           "www.example.com:443 alice HIER_DIRECT/93.184.216.34 -",
           "2001:db8::5 | 08/Oct/2010:11:11:49 +0000 | CONNECT |  |  | 200 | "
           "5120 |  |  | www.example.com"},
          {"1286536310.500 5 192.0.2.1 TCP_MEM_HIT/304 0 GET http://h/",
           "192.0.2.1 | 08/Oct/2010:11:11:50 +0000 | GET | / |  | 304 | 0 |  "
           "|  | h"},
          // Not a result code, no milliseconds, too few columns.
          {"1286536310.500 5 192.0.2.1 miss/304 0 GET http://h/",
           std::string(kNotInFormat)},
          {"1286536310 5 192.0.2.1 TCP_MISS/304 0 GET http://h/",
           std::string(kNotInFormat)},
          {"1286536310.500 5 192.0.2.1 TCP_MISS/304 0 GET",
           std::string(kNotInFormat)},
          {"", std::string(kNotInFormat)},
      });
}

// The reader knows the header by how the line begins, so this spells out all the column names in
// their order.
constexpr std::string_view kCloudStorageHeaderLine =
    "\"time_micros\",\"c_ip\",\"c_ip_type\",\"c_ip_region\",\"cs_method\","
    "\"cs_uri\",\"sc_status\",\"cs_bytes\",\"sc_bytes\",\"time_taken_micros\","
    "\"cs_host\",\"cs_referer\",\"cs_user_agent\",\"s_request_id\","
    "\"cs_operation\",\"cs_bucket\",\"cs_object\"";

// The last six digits of the time are dropped: 1585843200123456 gives 1585843200 seconds, which is
// 16:00:00 on 2 April 2020. The size is the bytes sent, 1234 in the first record and not the 0
// received. In the second, the URI ends in three quotes: the first two are one doubled quote, the
// third closes the value. The line with "yesterday" has all thirteen needed columns, so it is the
// time that refuses it.
TEST(CloudStorageLog, FieldsOfTheCsvLayout) {
  ExpectLines(
      LogFormat::kCloudStorage,
      {
          {std::string(kCloudStorageHeaderLine), std::string(kOwn)},
          {"\"1585843200123456\",\"192.0.2.1\",\"1\",\"\",\"GET\","
           "\"/download/storage/v1/b/bkt/o/a.html?alt=media\",\"200\",\"0\","
           "\"1234\",\"12000\",\"storage.googleapis.com\","
           "\"https://example.org/\",\"Mozilla/5.0 (X11)\",\"AAAA\","
           "\"GET_Object\",\"bkt\",\"a.html\"",
           "192.0.2.1 | 02/Apr/2020:16:00:00 +0000 | GET | "
           "/download/storage/v1/b/bkt/o/a.html?alt=media |  | 200 | 1234 | "
           "https://example.org/ | Mozilla/5.0 (X11) | storage.googleapis.com"},
          // Quotes doubled in the URI and the agent; a full URL; IPv6.
          {"\"1585843201000000\",\"2001:db8::1\",\"2\",\"\",\"PUT\","
           "\"https://storage.googleapis.com/bkt/"
           "\"\"x\"\"\",\"201\",\"5\",\"0\","
           "\"1\",\"storage.googleapis.com\",\"\",\"say "
           "\"\"hi\"\"\",\"B\",\"\","
           "\"bkt\",\"\"",
           "2001:db8::1 | 02/Apr/2020:16:00:01 +0000 | PUT | /bkt/\"x\" |  | "
           "201 "
           "| 0 |  | say \"hi\" | storage.googleapis.com"},
          // A time that is no number, values out of quotes, a cut line.
          {"\"yesterday\",\"192.0.2.1\",\"1\",\"\",\"GET\",\"/\",\"200\",\"0\","
           "\"0\",\"0\",\"h\",\"\",\"\"",
           std::string(kNotInFormat)},
          {"1585843200123456,192.0.2.1,1,,GET,/,200,0,0,0,h,,",
           std::string(kNotInFormat)},
          {"\"1585843200123456\",\"192.0.2.1\",\"1\",\"\",\"GET\",\"/\"",
           std::string(kNotInFormat)},
      });
}

TEST(CloudFields, PathAndHostOfATarget) {
  const struct {
    std::string_view target, path, host;
  } cases[] = {
      {"/a/b?c=d", "/a/b?c=d", ""},
      {"http://www.example.com:80/a?b", "/a?b", "www.example.com:80"},
      {"https://user@host/", "/", "host"},
      {"http://host?q=1", "?q=1", "host"},
      {"http://host", "", "host"},
      {"www.example.com:443", "", "www.example.com:443"},
      {"-", "", ""},
      {"", "", ""},
      {"a/b://c", "a/b://c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(PathOfTarget(c.target), c.path);
    EXPECT_EQ(HostOfTarget(c.target), c.host);
  }
}

// With a single space the rest is the target and the protocol is empty; with none the whole text
// is the method, except that a lone "-" gives nothing at all.
TEST(CloudFields, PartsOfARequest) {
  const struct {
    std::string_view request, method, target, protocol;
  } cases[] = {
      {"GET http://h/a?b HTTP/1.1", "GET", "http://h/a?b", "HTTP/1.1"},
      {"GET /a", "GET", "/a", ""},
      {"GET", "GET", "", ""},
      {"- - - ", "", "", ""},
      {"-", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const RequestParts parts = SplitRequest(c.request);
    EXPECT_EQ(parts.method, c.method);
    EXPECT_EQ(parts.target, c.target);
    EXPECT_EQ(parts.protocol, c.protocol);
  }
}

// The order of the rows is part of the test, as the date and zone are reused from row to row:
// first the zone changes under the same date, then the date under the same zone. After the refused
// 24:00:00 a good time follows, which must come out right whatever the failure left behind.
TEST(CloudFields, IsoTimesInARowKeepTheirOwnDateAndZone) {
  const struct {
    std::string_view text, time;  // time empty: no time
  } cases[] = {
      {"2023-10-10T13:55:36Z", "10/Oct/2023:13:55:36 +0000"},
      {"2023-10-10T13:55:37.5Z", "10/Oct/2023:13:55:37 +0000"},
      {"2023-10-10T13:55:38+02:00", "10/Oct/2023:13:55:38 +0200"},
      {"2023-10-10T13:55:39-0130", "10/Oct/2023:13:55:39 -0130"},
      {"2023-10-11T00:00:00-0130", "11/Oct/2023:00:00:00 -0130"},
      {"2016-12-31T23:59:60Z", "31/Dec/2016:23:59:59 +0000"},
      {"2023-10-11T24:00:00-0130", ""},
      {"2023-10-11T00:00:01-0130", "11/Oct/2023:00:00:01 -0130"},
      {"2023-02-29T00:00:00Z", ""},
      {"2023-10-10T13:55:36", ""},
      {"2023-10-10T13:55:36.Z", ""},
      {"2023-10-10T13:55:36+24:00", ""},
      {"2023-10-10 13:55:36Z", ""},
  };
  // One object serves all rows; a fresh one for each would never reuse a date or zone.
  IsoTimeText time;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const bool set = time.Set(c.text);
    EXPECT_EQ(set, !c.time.empty());
    // The text is unspecified after a failed Set, so it is compared only after a successful one.
    if (set) {
      EXPECT_EQ(time.View(), c.time);
    }
  }
}

// The day that holds 1286536308 starts at 1286496000, and the 40308 seconds left are 11:11:48. The
// fraction is cut off and not rounded: 1286582399.999 is still 23:59:59, one second before the
// next day starts. The row after that midnight goes back to the day before, so a kept day must not
// be used for an earlier second either.
TEST(CloudFields, EpochTimesInARowCrossingDaysBothWays) {
  const struct {
    std::string_view text;
    size_t fraction;
    std::string_view time;  // empty: no time
  } cases[] = {
      {"1286536308.779", 3, "08/Oct/2010:11:11:48 +0000"},
      {"1286536309.001", 3, "08/Oct/2010:11:11:49 +0000"},
      {"1286582399.999", 3, "08/Oct/2010:23:59:59 +0000"},
      {"1286582400.000", 3, "09/Oct/2010:00:00:00 +0000"},
      {"1286536308.779", 3, "08/Oct/2010:11:11:48 +0000"},
      {"1286536308", 3, ""},
      {"1286536308.77", 3, ""},
      {"12865x6308.779", 3, ""},
      {"1286536308", 0, "08/Oct/2010:11:11:48 +0000"},
      {"9999999999999", 0, ""},
      {"", 0, ""},
  };
  EpochTimeText time;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The number of fraction digits is exact: with 3 asked for, both a text without a dot and one
    // with two digits after it are refused, while with 0 the plain seconds are taken.
    const bool set = time.SetText(c.text, c.fraction);
    EXPECT_EQ(set, !c.time.empty());
    if (set) {
      EXPECT_EQ(time.View(), c.time);
    }
  }
}

}  // namespace
}  // namespace la::formats
