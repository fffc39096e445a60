#include "clean/crawler_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/log_lines.h"

namespace la {
namespace {

using formats::LogFormat;

// A Caddy access-log line whose client_ip is `client` as JSON text.
std::string CaddyLine(std::string_view client,
                      std::string_view logger = "http.log.access.log0") {
  return "{\"ts\":1696932000,\"logger\":\"" + std::string(logger) +
         "\",\"request\":{\"client_ip\":\"" + std::string(client) +
         "\",\"uri\":\"/a.htm\"}}\n";
}

TEST(CrawlerLines, AClientWrittenWithEscapesIsFoundOnceDecoded) {
  const std::vector<std::string_view> identities = {"198.51.100.7",
                                                    "bot.example"};
  const IdentityMatcher matcher(identities);
  struct Case {
    const char* what;
    LogFormat format;
    std::string line;
    bool crawler;
  };
  const Case cases[] = {
      {"Caddy, client as it is", LogFormat::kCaddy, CaddyLine("198.51.100.7"),
       true},
      {"Caddy, client with an escaped digit", LogFormat::kCaddy,
       CaddyLine("198.51.100.\\u0037"), true},
      {"Caddy, client wholly escaped", LogFormat::kCaddy,
       CaddyLine("\\u0031\\u0039\\u0038.51.100.7"), true},
      {"Caddy, escaped name holding the identity as a whole word",
       LogFormat::kCaddy, CaddyLine("crawl7\\u002ebot.example"), true},
      {"Caddy, escaped client of another visitor", LogFormat::kCaddy,
       CaddyLine("198.51.100.\\u00370"), false},
      {"Caddy, escape elsewhere in the line", LogFormat::kCaddy,
       CaddyLine("192.0.2.1").insert(1, "\"x\":\"\\u0041\","), false},
      {"Caddy, CR LF line", LogFormat::kCaddy,
       CaddyLine("198.51.100.\\u0037")
           .insert(CaddyLine("198.51.100.\\u0037").size() - 1, "\r"),
       true},
      // Lines that give no record are judged by their bytes, as before.
      {"Caddy, another logger's line", LogFormat::kCaddy,
       CaddyLine("198.51.100.\\u0037", "http.log.error"), false},
      {"Caddy, a cut object", LogFormat::kCaddy,
       CaddyLine("198.51.100.\\u0037").substr(0, 80) + "\n", false},
      {"Caddy, a cut object holding the identity", LogFormat::kCaddy,
       CaddyLine("198.51.100.7").substr(0, 90) + "\n", true},
      // The native format keeps its rule: the identity as a whole word.
      {"common line with the escape's text", LogFormat::kNative,
       LogLine("198.51.100.\\u0037", "03", "/"), false},
      {"common line", LogFormat::kNative, LogLine("198.51.100.7", "03", "/"),
       true},
      {"vhost_combined line", LogFormat::kVhostCombined,
       "www.example.com:443 " + LogLine("198.51.100.7", "03", "/"), true},
      {"W3C line", LogFormat::kW3c, "2023-10-10 10:00:00 198.51.100.7 /a.htm\n",
       true},
      {"W3C line, another visitor", LogFormat::kW3c,
       "2023-10-10 10:00:00 198.51.100.70 /a.htm\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CrawlerLines lines(matcher, c.format);
    EXPECT_EQ(lines.ReadsClients(), c.format == LogFormat::kCaddy);
    EXPECT_EQ(lines.IsCrawlerLine(c.line), c.crawler);
    // Without its line feed too.
    EXPECT_EQ(lines.IsCrawlerLine(
                  std::string_view(c.line).substr(0, c.line.size() - 1)),
              c.crawler);
  }
}

TEST(CrawlerLines, EveryFormatThatEscapesClientsReadsItsLinesAlike) {
  // Lines are read each on its own, so no format may both escape clients
  // and have lines that change how the next ones read.
  for (const formats::FormatEntry& entry : formats::Formats()) {
    if (entry.make_reader == nullptr) continue;
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(entry.make_reader()->ClientEscapes().empty() ||
                entry.state_lines.empty());
  }
}

}  // namespace
}  // namespace la
