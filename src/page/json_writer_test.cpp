/*
 * Checks the JSON writer by running its output through an independent parser, simdjson, rather
 * than only comparing text. Strings are tested alone first, both as written and as read back.
 * Whole documents are then written from a summary that SummaryWith fills with telling numbers, and
 * the parsed result is compared with those numbers and with the keys listed in doc/json.md. A last
 * case covers a summary that is nearly empty. The parsed elements are views into their parser, so
 * each test keeps the parser alive while it reads them.
 */
#include "page/json_writer.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace la {
namespace {

// Days since 1970-01-01, the form DateFigures holds: Day(1999, 12, 31) is 10956, because
// 2000-01-01 is day 10957.
int32_t Day(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      std::chrono::sys_days(std::chrono::year(y) / m / d)
          .time_since_epoch()
          .count());
}

// `text` as a JSON string, read back by a JSON parser.
std::string ParsedBack(const std::string& json) {
  simdjson::dom::parser parser;
  std::string_view text;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so can't stand in a function
  // that returns one. After a failed parse `text` stays empty, and the caller's comparison fails
  // too.
  EXPECT_EQ(parser.parse(simdjson::padded_string(json)).get(text),
            simdjson::SUCCESS)
      << json;
  // The view points into the parser's own buffer, which ends with this function, so the text is
  // copied out.
  return std::string(text);
}

TEST(JsonWriter, LogTextIsValidUtf8EscapedAndWhole) {
  // `bytes` and `read` are std::string so that they can hold a NUL byte; such a case passes its
  // length, since a plain literal would end at the NUL.
  struct Case {
    std::string bytes;
    std::string json;  // as written, quotes included
    std::string read;  // as a parser reads it back
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string long_text(1000, 'a');
  // Some literals are split, as in "\xE2\x82" "A", because a hex escape takes every hex digit
  // after it: unsplit, the A would become part of the last byte.
  const Case cases[] = {
      {"/index.html", "\"/index.html\"", "/index.html"},
      {"", "\"\"", ""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\"", "say \"hi\" \\o/"},
      {std::string("a\0b", 3), "\"a\\u0000b\"", std::string("a\0b", 3)},
      {"\t\n\r\x1b\x7f", "\"\\u0009\\u000A\\u000D\\u001B\\u007F\"",
       "\t\n\r\x1b\x7f"},
      // C1 controls and the separators that end a JavaScript line.
      {"\xC2\x85|\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u0085|\\u2028|\\u2029\"",
       "\xC2\x85|\xE2\x80\xA8|\xE2\x80\xA9"},
      // Valid characters of two to four bytes stay as they are.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Each byte of an invalid sequence becomes one U+FFFD: a stray
      // continuation, a cut sequence, an overlong form, a surrogate, a
      // code point beyond U+10FFFF, a byte that is never UTF-8.
      {"\x80", "\"" + fffd + "\"", fffd},
      {"\xE2\x82"
       "A",
       "\"" + fffd + fffd + "A\"", fffd + fffd + "A"},
      {"\xC0\xAF", "\"" + fffd + fffd + "\"", fffd + fffd},
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\"", fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\"",
       fffd + fffd + fffd + fffd},
      {"\xFF"
       "end\xC3",
       "\"" + fffd + "end" + fffd + "\"", fffd + "end" + fffd},
      // Never cut, however long.
      {long_text, "\"" + long_text + "\"", long_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string json;
    AppendJsonString(json, c.bytes);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(ParsedBack(json), c.read);
  }
}

// A summary whose every list has `rows` entries, its texts `text`.
PageSummary SummaryWith(const std::string& text, size_t rows) {
  PageSummary summary;
  summary.log_name = text;
  // The names count down from access.log.60 to access.log.1, so a writer that sorted or reversed
  // them would be noticed.
  for (size_t i = 0; i < 60; ++i) {
    summary.members.push_back("access.log." + std::to_string(60 - i));
  }
  // `logs` holds just the first kPageListRows names, while WriteJson reads `members`. The 60 names
  // must not be fewer than kPageListRows, or the range would run past their end.
  summary.logs.assign(summary.members.begin(),
                      summary.members.begin() + kPageListRows);
  summary.log_count = 60;
  summary.visitors = 11;
  summary.page_views = 12;
  summary.robots_requesters = 13;
  figures::FiguresSummary& f = summary.figures;
  f.first_time = "1999-12-31T23:00:00-01:00";
  f.last_time = "2026-12-01T08:00:00+01:00";
  // Nearly every figure has a number of its own, so two swapped keys show up as a wrong value. The
  // byte count is beyond 32 bits, so a narrowing on the way would show too.
  f.totals = {.records = 1,
              .skipped_lines = 2,
              .unreadable_times = 3,
              .requests = 4,
              .bot_requests = 5,
              .views = 6,
              .visits = 7,
              .unique_visitors = 8,
              .clients = 9,
              .bytes = 10'000'000'000'000};
  f.dates = {{.day = Day(1999, 12, 31),
              .requests = 21,
              .bot_requests = 22,
              .views = 23,
              .visits = 24,
              .unique_visitors = 25,
              .bytes = 26},
             {.day = Day(2026, 12, 1), .requests = 1}};
  f.views_by_hour[23] = 31;
  for (size_t i = 0; i < rows; ++i) {
    // The codes run up from 200, which makes row 1 the code 201.
    f.status.push_back({static_cast<int>(200 + i), 40});
    f.hosts.push_back({text, 41, 42});
  }
  f.status_more = 51;
  f.hosts_more = 59;
  // Numbers the seven lists 52 to 58 in the order below, between 51 for status and 59 for hosts.
  // The expected values in WritesTheModelsFigures depend on this order.
  int64_t more = 52;
  for (figures::FigureList* list :
       {&f.not_found, &f.server_errors, &f.pages, &f.referrers, &f.browsers,
        &f.systems, &f.bots}) {
    list->rows.assign(rows, {text, 43});
    list->more = more++;
  }
  return summary;
}

// Every key of `element`, as a path: "totals.records", "dates[].date".
void CollectKeys(simdjson::dom::element element, const std::string& path,
                 std::set<std::string>& keys) {
  if (element.is_object()) {
    for (const simdjson::dom::key_value_pair field : element.get_object()) {
      const std::string key =
          (path.empty() ? "" : path + ".") + std::string(field.key);
      // The set merges the rows of an array, so a key that only some rows have still counts as
      // present. Objects are entered under their own name as well: both "totals" and
      // "totals.records".
      keys.insert(key);
      CollectKeys(field.value, key, keys);
    }
  } else if (element.is_array()) {
    for (const simdjson::dom::element item : element.get_array()) {
      // Items that are plain strings, like those of "members", add no key. An empty array yields
      // only its own name, so the lists need at least one row for their inner keys to be seen.
      CollectKeys(item, path + "[]", keys);
    }
  }
}

// The keys doc/json.md documents: the first column of its tables of keys.
std::set<std::string> DocumentedKeys() {
  std::ifstream file(std::string(LA_SOURCE_DIR) + "/doc/json.md");
  EXPECT_TRUE(file.good()) << "doc/json.md";
  std::set<std::string> keys;
  // Matches a table row that begins with a key in backticks, such as "| `dates[].date` |".
  // Headings without backticks are passed over; a key with a digit or a capital letter would not
  // match either.
  const std::regex row(R"(^\| `([a-z_.\[\]]+)` \|)");
  std::string line;
  while (std::getline(file, line)) {
    std::smatch match;
    if (std::regex_search(line, match, row)) keys.insert(match[1]);
  }
  return keys;
}

TEST(JsonWriter, DocumentHasExactlyTheDocumentedKeys) {
  // With options that chose the records, which the document names.
  PageSummary summary = SummaryWith("x", 2);
  // "chosen" is written only when there is a choice, so without this line the documented key would
  // be absent. The writer drops the leading " [" and the closing "]".
  summary.chosen = " [since 2026-12-01, no bots]";
  const std::string json = WriteJson(summary);
  EXPECT_NE(json.find("\"chosen\": \"since 2026-12-01, no bots\""),
            std::string::npos)
      << json;
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  ASSERT_EQ(parser.parse(simdjson::padded_string(json)).get(document),
            simdjson::SUCCESS)
      << json;
  std::set<std::string> keys;
  CollectKeys(document, "", keys);
  const std::set<std::string> documented = DocumentedKeys();
  // Tells a document whose tables no longer match the pattern apart from a real difference in
  // keys.
  EXPECT_FALSE(documented.empty());
  // Equality works both ways: a key written but not documented fails, and so does one documented
  // but not written.
  EXPECT_EQ(keys, documented);
}

TEST(JsonWriter, WritesTheModelsFigures) {
  const std::string hostile = "<a href=\"x\">\x01\xFF</a>";
  const PageSummary summary = SummaryWith(hostile, kPageListRows);
  const std::string json = WriteJson(summary);
  EXPECT_EQ(json.back(), '\n');
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(parser.parse(simdjson::padded_string(json)).get(doc),
            simdjson::SUCCESS);
  const std::string read_back = "<a href=\"x\">\x01\xEF\xBF\xBD</a>";
  // These conversions throw when the key is missing or has another type, which ends the test there
  // instead of failing one check.
  EXPECT_EQ(int64_t(doc["schema"]), 1);
  EXPECT_EQ(std::string_view(doc["name"]), read_back);
  EXPECT_EQ(std::string_view(doc["program"]), "log-analyser");
  // A literal, so it has to change together with kProgramVersion.
  EXPECT_EQ(std::string_view(doc["version"]), "3.2");
  EXPECT_EQ(std::string_view(doc["first_time"]), "1999-12-31T23:00:00-01:00");
  // Every file, also past the page's 50.
  const simdjson::dom::array members = doc["members"];
  ASSERT_EQ(members.size(), 60u);
  EXPECT_EQ(std::string_view(members.at(0)), "access.log.60");
  EXPECT_EQ(std::string_view(members.at(59)), "access.log.1");

  const simdjson::dom::element totals = doc["totals"];
  const std::pair<const char*, int64_t> expected_totals[] = {
      {"records", 1},
      {"skipped_lines", 2},
      {"unreadable_times", 3},
      {"requests", 4},
      {"bot_requests", 5},
      {"views", 6},
      {"visits", 7},
      {"unique_visitors", 8},
      {"clients", 9},
      {"bytes", 10'000'000'000'000},
      {"report_visitors", 11},
      {"report_page_views", 12},
      {"robots_requesters", 13}};
  for (const auto& [key, value] : expected_totals) {
    EXPECT_EQ(int64_t(totals[key]), value) << key;
  }

  const simdjson::dom::array dates = doc["dates"];
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_EQ(std::string_view(dates.at(0)["date"]), "1999-12-31");
  EXPECT_EQ(std::string_view(dates.at(1)["date"]), "2026-12-01");
  EXPECT_EQ(int64_t(dates.at(0)["unique_visitors"]), 25);
  EXPECT_EQ(int64_t(dates.at(0)["bytes"]), 26);

  const simdjson::dom::array hours = doc["hours"];
  // Each hour has a row, also those without views; only the last was given a count.
  ASSERT_EQ(hours.size(), 24u);
  EXPECT_EQ(int64_t(hours.at(23)["hour"]), 23);
  EXPECT_EQ(int64_t(hours.at(23)["views"]), 31);

  const simdjson::dom::array status = doc["status"];
  ASSERT_EQ(status.size(), kPageListRows);
  EXPECT_EQ(int64_t(status.at(1)["code"]), 201);
  EXPECT_EQ(int64_t(status.at(1)["records"]), 40);

  const std::pair<const char*, const char*> lists[] = {
      {"not_found", "path"}, {"server_errors", "path"}, {"pages", "path"},
      {"referrers", "host"}, {"browsers", "name"},      {"systems", "name"},
      {"bots", "pattern"},   {"hosts", "host"}};
  for (const auto& [key, text_key] : lists) {
    const simdjson::dom::array list = doc[key];
    ASSERT_EQ(list.size(), kPageListRows) << key;
    // Row 49 is the last of a full list of 50, so the texts are checked to the end of the list.
    EXPECT_EQ(std::string_view(list.at(49)[text_key]), read_back) << key;
  }
  EXPECT_EQ(int64_t(doc["hosts"].at(0)["views"]), 42);

  const std::pair<const char*, int64_t> expected_more[] = {
      {"status", 51},  {"not_found", 52}, {"server_errors", 53},
      {"pages", 54},   {"referrers", 55}, {"browsers", 56},
      {"systems", 57}, {"bots", 58},      {"hosts", 59}};
  for (const auto& [key, value] : expected_more) {
    EXPECT_EQ(int64_t(doc["more"][key]), value) << key;
  }
}

// The times are empty here and must become null, not "". The lists stay as empty arrays, and the
// hours keep their 24 rows because their number is fixed.
TEST(JsonWriter, LogWithoutTimesOrListsHasNullsAndEmptyLists) {
  PageSummary summary;
  summary.log_name = "empty.log";
  summary.members = {"empty.log"};
  const std::string json = WriteJson(summary);
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(parser.parse(simdjson::padded_string(json)).get(doc),
            simdjson::SUCCESS)
      << json;
  EXPECT_TRUE(doc["first_time"].is_null());
  EXPECT_TRUE(doc["last_time"].is_null());
  EXPECT_EQ(simdjson::dom::array(doc["dates"]).size(), 0u);
  EXPECT_EQ(simdjson::dom::array(doc["hosts"]).size(), 0u);
  EXPECT_EQ(simdjson::dom::array(doc["hours"]).size(), 24u);
  // A list that left nothing out still has its entry, with 0.
  EXPECT_EQ(int64_t(doc["more"]["pages"]), 0);
}

}  // namespace
}  // namespace la
