// The time of a log's first record, read as the log's format reads it.
#include "formats/first_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace la::formats {
namespace {

// Its offset differs from the +0000 of the other times, so a case shows that the text is passed on
// without conversion to UTC.
constexpr std::string_view kCommon =
    "192.0.2.10 - - [01/Oct/2023:10:00:00 +0200] \"GET / HTTP/1.1\" 200 5\n";
// One day after kCommon, so a native log holding both shows that the first record's time is
// returned and not the last's.
constexpr std::string_view kLater =
    "192.0.2.10 - - [02/Oct/2023:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n";

TEST(FirstRecordTime, IsTheTimeTheFormatsReaderGivesItsFirstRecord) {
  const struct {
    std::string name, head;
    LogFormat format;
    std::optional<std::string> time;
  } cases[] = {
      {"native", std::string(kCommon) + std::string(kLater), LogFormat::kNative,
       "01/Oct/2023:10:00:00 +0200"},
      {"native after lines that are no records",
       "a header line\n[01/Jan/1970:00:00:00] x\n1.2.3.4 - - [no end\n" +
           std::string(kLater),
       LogFormat::kNative, "02/Oct/2023:10:00:00 +0000"},
      {"vhost_combined", "www.example.com:443 " + std::string(kCommon),
       LogFormat::kVhostCombined, "01/Oct/2023:10:00:00 +0200"},
      // The process id in brackets is the header's, not the time.
      {"syslog, RFC 3164",
       "Oct  1 08:00:00 web1 nginx[812]: " + std::string(kCommon),
       LogFormat::kSyslog, "01/Oct/2023:10:00:00 +0200"},
      {"syslog after another program's message",
       "Oct  1 07:00:00 web1 cron[9]: [job] started\n"
       "<190>1 2023-10-02T10:00:00Z web1 nginx 812 - - " +
           std::string(kLater),
       LogFormat::kSyslog, "02/Oct/2023:10:00:00 +0000"},
      {"W3C, date and time in UTC",
       "#Version: 1.0\r\n#Fields: date time c-ip cs-uri-stem\r\n"
       "2023-10-01 08:00:00 192.0.2.10 /\r\n",
       LogFormat::kW3c, "01/Oct/2023:08:00:00 +0000"},
      {"Caddy, ts in UTC, after another logger's object",
       R"({"ts":1,"logger":"tls","msg":"x"})"
       "\n"
       R"({"ts":1696154400.5,"logger":"http.log.access.log0",)"
       R"("request":{"client_ip":"192.0.2.10","uri":"/"}})"
       "\n",
       LogFormat::kCaddy, "01/Oct/2023:10:00:00 +0000"},
      {"no record", "#Fields: date time c-ip\n", LogFormat::kW3c, std::nullopt},
      {"a native line cut short", std::string(kCommon.substr(0, 30)),
       LogFormat::kNative, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing optionals covers both outcomes: nullopt equals only nullopt, so a time found where
    // none is expected fails too.
    EXPECT_EQ(FirstRecordTime(LogHead(c.head, false), c.format), c.time);
  }
}

}  // namespace
}  // namespace la::formats
