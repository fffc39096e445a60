#include "formats/record_rest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace la::formats {
namespace {

TEST(MethodOfTest, TakesTheWordAfterTheFirstQuote) {
  const struct {
    std::string_view before_path;
    std::string_view method;
  } kCases[] = {
      {" \"GET ", "GET"},
      {" \"POST ", "POST"},
      {" \"GET", "GET"},           // the path follows without a space
      {" ", ""},                   // no quote
      {" \"", ""},                 // no word
      {" \" GET ", ""},            // a space first: no word
      {" x \"HEAD ", "HEAD"},      // bytes before the quote
      {" \"-\" 400 0\n \"", "-"},  // a joined record: the first quote counts
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MethodOf(c.before_path), c.method) << c.before_path;
  }
}

TEST(ReadRecordRestTest, ReadsEachPart) {
  const struct {
    std::string_view rest;
    std::string_view protocol;
    int status;
    int64_t size;
    std::string_view referrer;
    std::string_view agent;
  } kCases[] = {
      {"HTTP/1.1\" 200 2326 \"http://ref/\" \"Mozilla/5.0 (X11)\"", "HTTP/1.1",
       200, 2326, "http://ref/", "Mozilla/5.0 (X11)"},
      // Common format: no referrer, no agent.
      {"HTTP/1.0\" 404 512", "HTTP/1.0", 404, 512, "", ""},
      // A carriage return before the line feed is dropped.
      {"HTTP/1.0\" 200 7\r", "HTTP/1.0", 200, 7, "", ""},
      {"HTTP/1.1\" 200 7 \"-\" \"-\"\r", "HTTP/1.1", 200, 7, "", ""},
      // A size or status that is no number is 0.
      {"HTTP/1.1\" 304 - \"-\" \"curl\"", "HTTP/1.1", 304, 0, "", "curl"},
      {"HTTP/1.1\" - - \"r\" \"a\"", "HTTP/1.1", 0, 0, "r", "a"},
      {"HTTP/1.1\" 2x0 12k", "HTTP/1.1", 0, 0, "", ""},
      {"HTTP/1.1\" 99999999999 99999999999999999999", "HTTP/1.1", 0, 0, "", ""},
      // Escaped quotes stay inside their text (undone by AppendUnescaped).
      {"HTTP/1.1\" 200 1 \"-\" \"say \\\"hi\\\" \\\\ok\"", "HTTP/1.1", 200, 1,
       "", "say \\\"hi\\\" \\\\ok"},
      // An unclosed text runs to the end.
      {"HTTP/1.1\" 200 1 \"-\" \"Mozilla", "HTTP/1.1", 200, 1, "", "Mozilla"},
      // A request without a protocol: the path took its quote.
      {"200 512 \"r\" \"a\"", "", 200, 512, "r", "a"},
      // A path with a space: the request's last word is the protocol.
      {"b HTTP/1.1\" 200 5", "HTTP/1.1", 200, 5, "", ""},
      {"HTTP/1.1\"", "HTTP/1.1", 0, 0, "", ""},
      {"", "", 0, 0, "", ""},
      // Fields the server adds after the agent are left alone.
      {"HTTP/2.0\" 200 5 \"r\" \"a\" 1234 \"x\"", "HTTP/2.0", 200, 5, "r", "a"},
  };
  for (const auto& c : kCases) {
    const RecordRest rest = ReadRecordRest(c.rest);
    EXPECT_EQ(rest.protocol, c.protocol) << c.rest;
    EXPECT_EQ(rest.status, c.status) << c.rest;
    EXPECT_EQ(rest.size, c.size) << c.rest;
    EXPECT_EQ(rest.referrer, c.referrer) << c.rest;
    EXPECT_EQ(rest.agent, c.agent) << c.rest;
    // Given where its quotes are, a rest without a backslash reads the same.
    if (c.rest.find('\\') != std::string_view::npos) continue;
    std::vector<uint32_t> quotes;
    for (size_t i = 0; i < c.rest.size(); ++i) {
      if (c.rest[i] == '"') quotes.push_back(static_cast<uint32_t>(i));
    }
    const RecordRest given =
        ReadRecordRestWithQuotes(c.rest, quotes.data(), quotes.size());
    EXPECT_EQ(given.protocol, c.protocol) << c.rest;
    EXPECT_EQ(given.status, c.status) << c.rest;
    EXPECT_EQ(given.size, c.size) << c.rest;
    EXPECT_EQ(given.referrer, c.referrer) << c.rest;
    EXPECT_EQ(given.agent, c.agent) << c.rest;
  }
}

TEST(AppendUnescapedTest, UndoesOnlyQuoteAndBackslash) {
  const struct {
    std::string_view quoted;
    std::string_view text;
  } kCases[] = {
      {"plain", "plain"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"a\\\\b", "a\\b"},
      {"\\x41\\n", "\\x41\\n"},  // other escapes kept as they stand
      {"end\\", "end\\"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    std::string out = "<";
    AppendUnescaped(c.quoted, out);
    EXPECT_EQ(out, "<" + std::string(c.text)) << c.quoted;
  }
}

}  // namespace
}  // namespace la::formats
