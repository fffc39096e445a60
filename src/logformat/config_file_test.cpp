// The format of a server's configuration: nginx's and Apache's, by name or
// by the file's one log line, and the errors that say what is missing.
#include "logformat/config_file.h"

#include <gtest/gtest.h>

#include <string>

namespace la::logformat {
namespace {

// The record `format` gives of `line`: its client, time, path and agent, or
// the error of the configuration.
std::string Read(std::string_view config, std::string_view name,
                 std::string_view line) {
  // A configuration that gives no format returns here, so the tests of errors can pass an empty
  // line that is never read.
  std::string error;
  const auto given = ReadConfigText(config, "site.conf", name, &error);
  if (!given) return "error: " + error;
  const auto reader = given->MakeReader();
  reader->ReadDetails(true);
  // The spaces after the line are in the buffer but outside the view given to Read, which ends at
  // the line's own size.
  std::string padded(line);
  padded.append(formats::kLinePadding, ' ');
  formats::LineRecord r;
  if (reader->Read(std::string_view(padded).substr(0, line.size()), r) !=
      formats::LineKind::kRecord) {
    return "not in format";
  }
  // The parts are copied into new strings while `padded`, the buffer the line was read from, is
  // still alive.
  return std::string(r.token) + "|" + std::string(r.time) + "|" +
         std::string(r.path) + "|" + std::string(r.agent);
}

constexpr std::string_view kNginx = R"L(
http {
    # The formats of the site.
    log_format  main  '$remote_addr - $remote_user [$time_local] "$request" '
                      '$status $body_bytes_sent "$http_referer" '
                      '"$http_user_agent" "$http_x_forwarded_for"';
    log_format json escape=json '{"ip":"$remote_addr","t":"$time_iso8601",'
                                '"uri":"$request_uri","ua":"$http_user_agent"}';
    server {
        access_log /var/log/nginx/access.log main buffer=32k;
    }
}
)L";

constexpr std::string_view kMainLine =
    R"L(1.2.3.4 - - [10/Oct/2026:13:55:36 +0200] "GET /a HTTP/1.1" 200 5 "-" "curl \x22x\x22" "-")L";

// The CustomLog line runs on over a backslash and newline, so its format name stands on the next
// line of the file.
constexpr std::string_view kApache = R"L(
LogFormat "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"" combined
LogFormat "%v %h %l %u %t \"%r\" %>s %b" vhost_common
<VirtualHost *:80>
    CustomLog ${APACHE_LOG_DIR}/access.log \
        combined
</VirtualHost>
)L";

TEST(ConfigFormat, NginxFormatsByNameOrByTheLogLine) {
  // With an empty name the format comes from the one access_log line, which names main; the \x22
  // in the agent comes back as a double quote.
  EXPECT_EQ(Read(kNginx, "", kMainLine),
            "1.2.3.4|10/Oct/2026:13:55:36 +0200|/a|curl \"x\"");
  EXPECT_EQ(Read(kNginx, "main", kMainLine),
            "1.2.3.4|10/Oct/2026:13:55:36 +0200|/a|curl \"x\"");
  EXPECT_EQ(
      Read(
          kNginx, "json",
          R"L({"ip":"::1","t":"2026-10-10T13:55:36+00:00","uri":"/j?q","ua":"\u00e9"})L"),
      "::1|10/Oct/2026:13:55:36 +0000|/j?q|\xC3\xA9");
  // access_log without a format writes nginx's predefined combined.
  EXPECT_EQ(
      Read(
          "access_log /var/log/x.log;", "",
          R"L(h - - [10/Oct/2026:13:55:36 +0200] "GET / HTTP/1.1" 200 1 "-" "a")L"),
      "h|10/Oct/2026:13:55:36 +0200|/|a");
}

TEST(ConfigFormat, ApacheFormatsByNameOrByTheLogLine) {
  constexpr std::string_view line =
      R"L(h - - [10/Oct/2026:13:55:36 +0200] "GET /p HTTP/1.1" 200 1 "-" "say \"hi\"")L";
  EXPECT_EQ(Read(kApache, "", line),
            "h|10/Oct/2026:13:55:36 +0200|/p|say \"hi\"");
  // The leading www is the host of %v, so the client is the second word. This format has no agent,
  // which leaves the last part empty.
  EXPECT_EQ(
      Read(
          kApache, "vhost_common",
          R"L(www h - - [10/Oct/2026:13:55:36 +0200] "GET /v HTTP/1.1" 200 1)L"),
      "h|10/Oct/2026:13:55:36 +0200|/v|");
  // Here CustomLog holds the format string itself. Epoch second 1700000000 is 22:13:20 UTC on 14
  // November 2023.
  EXPECT_EQ(Read("CustomLog logs/access.log \"%a %{%s}t %U\"\n", "",
                 "h 1700000000 /s"),
            "h|14/Nov/2023:22:13:20 +0000|/s|");
}

TEST(ConfigFormat, ErrorsSayWhatIsMissing) {
  EXPECT_EQ(Read(kNginx, "mine", ""),
            "error: site.conf has no log_format named 'mine' (it names: main, "
            "json)");
  EXPECT_EQ(Read("LogFormat \"%h %t\" a\n", "", ""),
            "error: site.conf has no access_log or CustomLog line");
  EXPECT_EQ(
      Read(std::string(kNginx) + "access_log /var/log/j.log json;", "", ""),
      "error: site.conf has 2 log lines, name the format as "
      "site.conf:NAME: line 10 /var/log/nginx/access.log (main), line "
      "13 /var/log/j.log (json)");
  // The '%' of %Q is at index 3 of the format string, and columns count from 1.
  EXPECT_EQ(Read("LogFormat \"%h %Q\" bad\n", "bad", ""),
            "error: site.conf: format bad: unknown directive '%Q' at column 4");
}

}  // namespace
}  // namespace la::logformat
