#include "page/json_writer.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "page/utf8.h"
#include "state/program_version.h"

namespace la {
namespace {

// Appends `\uXXXX` for `code` (below U+10000).
void AppendEscapedCode(std::string& json, uint32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(code));
  json += text;
}

// Whether `code` is written as \uXXXX: the control characters, and the
// separators that end a line in JavaScript.
bool EscapedAsCode(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 ||
         code == 0x2029;
}

// "YYYY-MM-DD" of `day`, days since 1970-01-01.
std::string DateText(int32_t day) {
  const std::chrono::year_month_day date{
      std::chrono::sys_days(std::chrono::days(day))};
  char text[16];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Writes the document's members: each begins on its own line, indented by
// its depth; the objects in arrays stand one to a line.
class JsonOut {
 public:
  explicit JsonOut(std::string& json) : json_(json) {}

  // `"key": ` after the separator from the member before.
  void Key(std::string_view key) {
    Separate();
    AppendJsonString(json_, key);
    json_ += ": ";
  }
  void Number(int64_t value) { json_ += std::to_string(value); }
  void Text(std::string_view text) { AppendJsonString(json_, text); }
  // A text, or null when it is empty.
  void TextOrNull(std::string_view text) {
    if (text.empty()) {
      json_ += "null";
    } else {
      Text(text);
    }
  }
  // Begins an element of an array whose elements go on lines of their own.
  void Element() { Separate(); }
  // `key: number` as a member.
  void Member(std::string_view key, int64_t value) {
    Key(key);
    Number(value);
  }
  void Member(std::string_view key, std::string_view text) {
    Key(key);
    Text(text);
  }

  // Opens an object or an array whose members go on lines of their own.
  void Open(char bracket) {
    json_ += bracket;
    firsts_.push_back(true);
    inline_.push_back(false);
  }
  // Opens an object whose members stay on the line.
  void OpenInline() {
    Separate();
    json_ += '{';
    firsts_.push_back(true);
    inline_.push_back(true);
  }
  void Close(char bracket) {
    const bool was_inline = inline_.back();
    const bool empty = firsts_.back();
    firsts_.pop_back();
    inline_.pop_back();
    if (!was_inline && !empty) NewLine();
    json_ += bracket;
  }

 private:
  // The comma after the member before, and the new line of a member.
  void Separate() {
    if (firsts_.empty()) return;
    if (!firsts_.back()) json_ += inline_.back() ? ", " : ",";
    firsts_.back() = false;
    if (!inline_.back()) NewLine();
  }
  void NewLine() {
    json_ += '\n';
    json_.append(2 * firsts_.size(), ' ');
  }

  std::string& json_;
  std::vector<bool> firsts_;  // per open bracket: no member written yet
  std::vector<bool> inline_;  // per open bracket: its members on one line
};

// `key: [{text_key: text, count_key: count}, ...]` of `list`.
void AppendList(JsonOut& out, std::string_view key,
                const figures::FigureList& list, std::string_view text_key,
                std::string_view count_key) {
  out.Key(key);
  out.Open('[');
  for (const figures::FigureRow& row : list.rows) {
    out.OpenInline();
    out.Member(text_key, row.text);
    out.Member(count_key, row.count);
    out.Close('}');
  }
  out.Close(']');
}

}  // namespace

void AppendJsonString(std::string& json, std::string_view bytes) {
  json += '"';
  size_t i = 0;
  while (i < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    const size_t length = Utf8SequenceLength(rest);
    if (length == 0) {
      AppendUtf8(json, 0xFFFD);
      ++i;
      continue;
    }
    const uint32_t code = Utf8CodePoint(rest, length);
    if (code == '"' || code == '\\') {
      json += '\\';
      json += static_cast<char>(code);
    } else if (EscapedAsCode(code)) {
      AppendEscapedCode(json, code);
    } else {
      json.append(rest.substr(0, length));
    }
    i += length;
  }
  json += '"';
}

std::string WriteJson(const PageSummary& summary) {
  const figures::FiguresSummary& figures = summary.figures;
  std::string json;
  JsonOut out(json);
  out.Open('{');
  out.Member("schema", kJsonSchema);
  out.Member("name", summary.log_name);
  // The choice without the brackets it stands in after a name.
  if (summary.chosen.size() > 3) {
    out.Member("chosen", summary.chosen.substr(2, summary.chosen.size() - 3));
  }
  out.Key("members");
  out.Open('[');
  for (const std::string& member : summary.members) {
    out.Element();
    out.Text(member);
  }
  out.Close(']');
  out.Key("first_time");
  out.TextOrNull(figures.first_time);
  out.Key("last_time");
  out.TextOrNull(figures.last_time);
  out.Member("program", "log-analyser");
  out.Member("version", kProgramVersion);

  const figures::FigureTotals& totals = figures.totals;
  out.Key("totals");
  out.Open('{');
  out.Member("records", totals.records);
  out.Member("skipped_lines", totals.skipped_lines);
  out.Member("unreadable_times", totals.unreadable_times);
  out.Member("requests", totals.requests);
  out.Member("bot_requests", totals.bot_requests);
  out.Member("views", totals.views);
  out.Member("visits", totals.visits);
  out.Member("unique_visitors", totals.unique_visitors);
  out.Member("clients", totals.clients);
  out.Member("bytes", totals.bytes);
  out.Member("report_visitors", summary.visitors);
  out.Member("report_page_views", summary.page_views);
  out.Member("robots_requesters", summary.robots_requesters);
  out.Close('}');

  out.Key("dates");
  out.Open('[');
  for (const figures::DateFigures& date : figures.dates) {
    out.OpenInline();
    out.Member("date", DateText(date.day));
    out.Member("requests", date.requests);
    out.Member("bot_requests", date.bot_requests);
    out.Member("views", date.views);
    out.Member("visits", date.visits);
    out.Member("unique_visitors", date.unique_visitors);
    out.Member("bytes", date.bytes);
    out.Close('}');
  }
  out.Close(']');

  out.Key("hours");
  out.Open('[');
  for (size_t hour = 0; hour < figures.views_by_hour.size(); ++hour) {
    out.OpenInline();
    out.Member("hour", static_cast<int64_t>(hour));
    out.Member("views", figures.views_by_hour[hour]);
    out.Close('}');
  }
  out.Close(']');

  out.Key("status");
  out.Open('[');
  for (const figures::StatusRow& row : figures.status) {
    out.OpenInline();
    out.Member("code", row.code);
    out.Member("records", row.records);
    out.Close('}');
  }
  out.Close(']');

  AppendList(out, "not_found", figures.not_found, "path", "requests");
  AppendList(out, "server_errors", figures.server_errors, "path", "requests");
  AppendList(out, "pages", figures.pages, "path", "views");
  AppendList(out, "referrers", figures.referrers, "host", "requests");
  AppendList(out, "browsers", figures.browsers, "name", "unique_visitors");
  AppendList(out, "systems", figures.systems, "name", "unique_visitors");
  AppendList(out, "bots", figures.bots, "pattern", "requests");

  out.Key("hosts");
  out.Open('[');
  for (const figures::HostRow& row : figures.hosts) {
    out.OpenInline();
    out.Member("host", row.host);
    out.Member("requests", row.requests);
    out.Member("views", row.views);
    out.Close('}');
  }
  out.Close(']');

  out.Key("more");
  out.Open('{');
  out.Member("status", figures.status_more);
  out.Member("not_found", figures.not_found.more);
  out.Member("server_errors", figures.server_errors.more);
  out.Member("pages", figures.pages.more);
  out.Member("referrers", figures.referrers.more);
  out.Member("browsers", figures.browsers.more);
  out.Member("systems", figures.systems.more);
  out.Member("bots", figures.bots.more);
  out.Member("hosts", figures.hosts_more);
  out.Close('}');
  out.Close('}');
  json += '\n';
  return json;
}

}  // namespace la
