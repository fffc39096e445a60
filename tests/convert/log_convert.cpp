/*
 * Turns a common or combined access log into the same records in another server's format.
 * ConvertLog reads line by line, Parse takes each line apart or rejects it, and a Writer prints
 * what was accepted in the layout of the target. A parsed Line mostly holds views into the text
 * just read, so it has to be written before the next line is read. The Writer's count of records
 * decides where headers go, so one Writer has to serve a whole log. Values the source lacks are
 * computed from the line's time, which makes repeated conversions identical.
 */
#include "convert/log_convert.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

namespace la::convert {
namespace {

// The index is the month less one, for reading a month as well as for writing it.
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};

// A well-formed common or combined line, taken apart.
struct Line {
  // Views into the text given to Parse, valid while that text is unchanged. A missing status or
  // size is "-".
  std::string_view token, user, method, path, protocol, status, size;
  // The "[" itself is included, so head, a new time and tail join up to a whole line again.
  std::string_view head;  // up to the "[" of the time
  std::string_view tail;  // from the "]" of the time on
  int64_t seconds = 0;    // the time, in seconds since 1970 UTC
  // Strings of their own, because removing the escapes can make them differ from the text. The
  // agent stays empty for a line in the common form.
  std::string referrer = "-", agent;
};

// Reads exactly `digits` decimal digits from `at`, so Number("05/Mar", 0, 2) is 5. A sign, a space
// or the end of the text within that range gives -1, which no valid field can be.
int Number(std::string_view text, size_t at, size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "05/Mar/2009:14:02:17 +0100" in seconds since 1970 UTC.
std::optional<int64_t> ParseTime(std::string_view text) {
  using namespace std::chrono;
  // The length is tested first, since the fixed positions below are read without further checks.
  if (text.size() != 26 || text[2] != '/' || text[6] != '/' ||
      text[11] != ':' || text[14] != ':' || text[17] != ':' ||
      text[20] != ' ' || (text[21] != '+' && text[21] != '-')) {
    return std::nullopt;
  }
  // Stays 0 when no name matches, which the check below rejects. The comparison is case-sensitive.
  unsigned month = 0;
  for (unsigned m = 0; m < 12; ++m) {
    if (text.substr(3, 3) == kMonths[m]) month = m + 1;
  }
  const int day = Number(text, 0, 2), year = Number(text, 7, 4);
  const int hour = Number(text, 12, 2), minute = Number(text, 15, 2);
  const int second = Number(text, 18, 2);
  const int zone_hours = Number(text, 22, 2),
            zone_minutes = Number(text, 24, 2);
  const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // A negative day is tested on its own because the cast to unsigned above turns it into a huge
  // value. date.ok() then refuses days the month does not have, such as 30 February. Second 60 is
  // let through for leap seconds and counts as the first second of the next minute.
  if (month == 0 || day < 0 || year < 0 || !date.ok() || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
      zone_hours < 0 || zone_minutes < 0) {
    return std::nullopt;
  }
  // A zone ahead of UTC is subtracted: 14:02:17 +0100 becomes 13:02:17 UTC.
  const int64_t offset = (zone_hours * 60 + zone_minutes) * 60;
  const int64_t local = sys_days{date}.time_since_epoch() / seconds{1} +
                        hour * 3600 + minute * 60 + second;
  return text[21] == '+' ? local - offset : local + offset;
}

struct Civil {
  int year, month, day, hour, minute, second;
};

// Splits a time into its UTC calendar fields, the reverse of what ParseTime computes.
Civil CivilOf(int64_t at) {
  using namespace std::chrono;
  const sys_seconds time{seconds{at}};
  // floor rounds down also for times before 1970, where truncation would pick the following day
  // and leave a negative clock.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{time - day};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

// Passes all six fields in the order year to second. A format may stop early, as the one for a
// bare date does, because printf ignores surplus arguments, but it cannot skip or reorder fields.
std::string Format(const char* format, const Civil& c) {
  char text[64];
  std::snprintf(text, sizeof text, format, c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return text;
}

// "01/Mar/2024:00:00:00 +0000".
std::string CommonTime(int64_t at) {
  // The zone is written as +0000 whatever the source had, so "05/Mar/2009:14:02:17 +0100" comes
  // out as "05/Mar/2009:13:02:17 +0000".
  const Civil c = CivilOf(at);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d +0000", c.day,
                std::string(kMonths[c.month - 1]).c_str(), c.year, c.hour,
                c.minute, c.second);
  return text;
}

// A quoted field at `at` ("..." with \" and \\ inside): its text without
// the escapes, and where it ends.
std::optional<std::string> Quoted(std::string_view text, size_t& at) {
  // On failure `at` is left where it was; on success it is moved just past the closing quote.
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string value;
  for (size_t p = at + 1; p < text.size(); ++p) {
    // Other backslashes are ordinary text, so \x22 is kept as its four characters.
    if (text[p] == '\\' && p + 1 < text.size() &&
        (text[p + 1] == '"' || text[p + 1] == '\\')) {
      value += text[++p];
    } else if (text[p] == '"') {
      at = p + 1;
      return value;
    } else {
      value += text[p];
    }
  }
  return std::nullopt;
}

// The next token of `text` from `at`, after one space.
std::optional<std::string_view> Token(std::string_view text, size_t& at) {
  // Fails without moving `at` when there is no space here or when nothing stands between two
  // spaces. The space after the token is left for the next call.
  if (at >= text.size() || text[at] != ' ') return std::nullopt;
  const size_t start = at + 1;
  size_t end = text.find(' ', start);
  if (end == std::string_view::npos) end = text.size();
  if (end == start) return std::nullopt;
  at = end;
  return text.substr(start, end - start);
}

// Gives nothing for a line that is not well formed up to the end of its request. Past the request
// it is lenient: missing or odd fields are replaced by defaults or kept in the agent.
std::optional<Line> Parse(std::string_view text) {
  Line line;
  const size_t s1 = text.find(' ');
  if (s1 == 0 || s1 == std::string_view::npos) return std::nullopt;
  line.token = text.substr(0, s1);
  // Lines whose first field starts this way are left out of every format, the reference included,
  // so they are not counted either.
  if (line.token.starts_with("anon-")) return std::nullopt;
  // The second field must be present but is not stored by itself; it survives in `head`, while
  // formats built from single fields drop it or write "-".
  const size_t s2 = text.find(' ', s1 + 1);
  if (s2 == std::string_view::npos || s2 == s1 + 1) return std::nullopt;
  const size_t s3 = text.find(' ', s2 + 1);
  if (s3 == std::string_view::npos || s3 == s2 + 1) return std::nullopt;
  line.user = text.substr(s2 + 1, s3 - s2 - 1);
  if (s3 + 1 >= text.size() || text[s3 + 1] != '[') return std::nullopt;
  const size_t close = text.find(']', s3);
  if (close == std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> seconds =
      ParseTime(text.substr(s3 + 2, close - s3 - 2));
  if (!seconds) return std::nullopt;
  line.seconds = *seconds;
  line.head = text.substr(0, s3 + 2);
  line.tail = text.substr(close);
  // ] "METHOD /path PROTOCOL"
  if (text.substr(close, 3) != "] \"") return std::nullopt;
  // The first quote ends the request, even one after a backslash. A request with \" inside its
  // path is thus cut short, and the test for two spaces below then rejects it.
  const size_t request_end = text.find('"', close + 3);
  if (request_end == std::string_view::npos) return std::nullopt;
  const std::string_view request =
      text.substr(close + 3, request_end - close - 3);
  // Without a first space, m + 1 wraps to 0 and the second search fails as well, so both results
  // can be checked together. Exactly two spaces and a non-empty protocol are required.
  const size_t m = request.find(' ');
  const size_t p = request.find(' ', m + 1);
  if (m == std::string_view::npos || m == 0 || p == std::string_view::npos ||
      request.find(' ', p + 1) != std::string_view::npos ||
      p + 1 == request.size()) {
    return std::nullopt;
  }
  line.method = request.substr(0, m);
  // Capital letters alone are accepted, which rejects binary bytes and lower-case methods.
  for (char c : line.method) {
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  line.path = request.substr(m + 1, p - m - 1);
  // Rejects "*", full URLs and paths that start with two slashes. WriteS3 and WriteCloudStorage
  // rely on the leading slash when they cut off the first character.
  if (line.path.empty() || line.path[0] != '/' || line.path.starts_with("//")) {
    return std::nullopt;
  }
  line.protocol = request.substr(p + 1);
  // The rest: status, size and, in the combined form, the referrer and the
  // user agent. What does not read so goes whole into the user agent.
  size_t at = request_end + 1;
  // Taken before the tokens move `at`, so it starts with the space after the request and includes
  // the status and size.
  const std::string_view rest = text.substr(at);
  // The order matters, as each successful Token moves `at`. If the status is missing, the size is
  // tried at the same place, fails too, and both become "-".
  line.status = Token(text, at).value_or("-");
  line.size = Token(text, at).value_or("-");
  if (at < text.size()) {
    size_t q = at + 1;
    std::optional<std::string> referrer, agent;
    // Each step moves q and runs only if the one before it succeeded: space, referrer, space,
    // agent, end of line. The last test means that text after the agent fails the match: for ` 200
    // 12 "-" "A" x` the agent becomes that whole string and the referrer stays "-".
    if (text[at] == ' ' && (referrer = Quoted(text, q)) && q < text.size() &&
        text[q] == ' ' && (++q, agent = Quoted(text, q)) && q == text.size()) {
      line.referrer = *referrer;
      line.agent = *agent;
    } else {
      line.agent = std::string(rest);
    }
  }
  return line;
}

// JSON text as Go's encoder writes it: <, > and & as \u escapes, control
// bytes escaped, and each byte of invalid UTF-8 as \ufffd.
void AppendJson(std::string& out, std::string_view text) {
  // Writes the surrounding quotes as well, so callers add none. The loop moves on by one byte, or
  // by a whole UTF-8 sequence when that is valid.
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length of a valid UTF-8 sequence here, or 0.
    size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xC2 && c <= 0xDF ? 2
                                             : 0;
    // A sequence cut off by the end of the text is invalid; this test also keeps the reads below
    // within the text.
    if (i + length > text.size()) length = 0;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 0;
    }
    // The second byte has a narrower range after some first bytes. After E0 and F0 it excludes
    // overlong forms, after ED the surrogates, and after F4 code points above U+10FFFF.
    if (length == 3) {
      const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) length = 0;
    } else if (length == 4) {
      const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) length = 0;
    }
    if (length == 0) {
      out += "\\ufffd";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
}

// A W3C value: a space or tab becomes "+", and an empty value "-".
std::string W3cValue(std::string_view text) {
  // W3C fields are separated by spaces or tabs, so one left inside a value would shift the columns
  // after it. A "+" already in the text is not marked, and the change cannot be undone.
  if (text.empty()) return "-";
  std::string value(text);
  for (char& c : value) {
    if (c == ' ' || c == '\t') c = '+';
  }
  return value;
}

// The order here has to match the order in which WriteW3c prints the values.
constexpr std::string_view kIisFields =
    "date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username "
    "c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status "
    "time-taken";
// The columns after the restart: other fields in another order, with tabs between them, so a
// reader has to take up the new header in the middle of the log.
constexpr std::string_view kRestartFields =
    "c-ip\tdate\ttime\tcs-uri-stem\tcs-method\tcs-uri-query\tsc-status\t"
    "cs(User-Agent)\tcs(Referer)";

// Writes the lines in a format. What the common format lacks (a port, a
// duration) is made up from the line's time, so that a line is written the
// same whichever lines come before it.
class Writer {
 public:
  // Keeps a reference to the stream, which must outlive the Writer, and a copy of the options.
  Writer(std::ostream& out, Target target, const Options& options)
      : out_(out), target_(target), options_(options) {}

  // Writes one record. The formats that wrap the original line put a prefix before `reference`,
  // which is the source line with its time in UTC; the others are built from the parsed fields.
  void Write(const Line& line) {
    const std::string reference = std::string(line.head) +
                                  CommonTime(line.seconds) +
                                  std::string(line.tail) + "\n";
    const Civil c = CivilOf(line.seconds);
    switch (target_) {
      case Target::kReference:
        // The line is rebuilt only when there is something to remove. Otherwise it keeps its
        // original bytes apart from the time, so a line in the common form does not gain two "-"
        // fields.
        if ((options_.without_referrer && line.referrer != "-") ||
            (options_.without_agent && !line.agent.empty())) {
          out_ << line.head << CommonTime(line.seconds) << "] \"" << line.method
               << ' ' << line.path << ' ' << line.protocol << "\" "
               << line.status << ' ' << line.size << " \"-\" "
               << QuotedText(options_.without_agent ? "" : line.agent) << '\n';
        } else {
          out_ << reference;
        }
        break;
      case Target::kVhost:
        out_ << "www.example.net:443 " << reference;
        break;
      case Target::kSyslog:
        // BsdTime begins with a space, so none is written after the month.
        out_ << kMonths[c.month - 1] << BsdTime(c)
             << " web1 nginx[812]: " << reference;
        break;
      case Target::kSyslogPri:
        out_ << "<190>" << kMonths[c.month - 1] << BsdTime(c)
             << " web1 nginx: " << reference;
        break;
      case Target::kSyslog5424:
        out_ << "<190>1 " << IsoTime(c) << " web1 nginx 812 - - " << reference;
        break;
      case Target::kRsyslog:
        out_ << IsoTime(c) << " web1 nginx: " << reference;
        break;
      case Target::kW3c:
        WriteW3c(line, c);
        break;
      case Target::kCaddy:
        WriteCaddy(line);
        break;
      case Target::kAlb:
        WriteAlb(line, c);
        break;
      case Target::kElb:
        WriteElb(line, c);
        break;
      case Target::kS3:
        WriteS3(line);
        break;
      case Target::kNginxIso:
        // The first 19 characters are the date and time down to the second; the cut drops
        // IsoTime's fraction and zone.
        out_ << line.head << IsoTime(c).substr(0, 19) << "+00:00" << line.tail
             << '\n';
        break;
      case Target::kSquid:
        WriteSquid(line);
        break;
      case Target::kCloudStorage:
        WriteCloudStorage(line);
        break;
      case Target::kNginxString:
        WriteNginx(line, c);
        break;
      case Target::kApacheString:
        WriteApache(line, c);
        break;
    }
    // Counted after writing, so the first record sees 0, which is how WriteW3c and
    // WriteCloudStorage know to print their header.
    ++records_;
  }

  long long Records() const { return records_; }

 private:
  // " 1 00:00:00" after the month: the day padded with a space.
  static std::string BsdTime(const Civil& c) {
    // A day below 10 takes two places, so the 5th of March gives "Mar  5" with two spaces and the
    // 15th gives "Mar 15" with one.
    char text[32];
    std::snprintf(text, sizeof text, " %2d %02d:%02d:%02d", c.day, c.hour,
                  c.minute, c.second);
    return text;
  }

  std::string IsoTime(const Civil& c) const {
    return Format("%04d-%02d-%02dT%02d:%02d:%02d", c) + ".000000+00:00";
  }

  void WriteW3c(const Line& line, const Civil& c) {
    // records_ counts the lines already written. With a restart after 3, the first three lines
    // have the IIS fields and the fourth starts the new ones; 0 turns the restart off.
    const bool restarted = options_.w3c_restart_after > 0 &&
                           records_ >= options_.w3c_restart_after;
    if (records_ == 0 || (restarted && !restart_written_)) {
      // False for the first header and true for the second, so the second is not repeated.
      restart_written_ = restarted;
      out_ << "#Software: Microsoft Internet Information Services 10.0\r\n"
           << "#Version: 1.0\r\n"
           << Format("#Date: %04d-%02d-%02d %02d:%02d:%02d", c) << "\r\n"
           << "#Fields: " << (restarted ? kRestartFields : kIisFields)
           << "\r\n";
    }
    // A query of its own only when it is one: "/a?" keeps its "?".
    std::string_view stem = line.path, query = "-";
    const size_t mark = line.path.find('?');
    // "-" stands for no query in this format, so "/a?-" also stays whole in the stem, while
    // "/a?x=1" is split into "/a" and "x=1".
    if (mark != std::string_view::npos && mark + 1 < line.path.size() &&
        line.path.substr(mark + 1) != "-") {
      stem = line.path.substr(0, mark);
      query = line.path.substr(mark + 1);
    }
    const std::string date = Format("%04d-%02d-%02d", c);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.hour, c.minute,
                  c.second);
    if (restarted) {
      out_ << W3cValue(line.token) << '\t' << date << '\t' << time << '\t'
           << W3cValue(stem) << '\t' << line.method << '\t' << W3cValue(query)
           << '\t' << W3cValue(line.status) << '\t' << W3cValue(line.agent)
           << '\t' << W3cValue(line.referrer) << "\r\n";
      return;
    }
    // The two zeros are the substatus and the Windows status. The last value is the duration:
    // second 1709251200 is a multiple of 400 and gives 15.
    out_ << date << ' ' << time << " 10.1.2.3 " << line.method << ' '
         << W3cValue(stem) << ' ' << W3cValue(query) << " 443 "
         << W3cValue(line.user) << ' ' << W3cValue(line.token) << ' '
         << W3cValue(line.agent) << ' ' << W3cValue(line.referrer) << ' '
         << W3cValue(line.status) << " 0 0 " << 15 + line.seconds % 400
         << "\r\n";
  }

  // A text as nginx escapes it: '"', '\\' and bytes outside printable
  // ASCII as \xHH; an empty one as "-".
  static std::string NginxText(std::string_view text) {
    if (text.empty()) return "-";
    std::string out;
    for (const char byte : text) {
      // Made unsigned first, because with a signed char the bytes from 0x80 on would be negative
      // and print as more than two hex digits.
      const unsigned char c = static_cast<unsigned char>(byte);
      if (c == '"' || c == '\\' || c < 0x20 || c > 0x7e) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      } else {
        out += byte;
      }
    }
    return out;
  }

  // A text as Apache escapes it: '"' and '\\' after a backslash, bytes
  // outside printable ASCII as \xhh.
  static std::string ApacheText(std::string_view text) {
    // An empty text stays empty here, unlike in NginxText, so WriteApache passes "-" itself for an
    // empty agent.
    std::string out;
    for (const char byte : text) {
      const unsigned char c = static_cast<unsigned char>(byte);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += byte;
      } else if (c < 0x20 || c > 0x7e) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      } else {
        out += byte;
      }
    }
    return out;
  }

  // The fields and the text between them must stay in step with the string FormatStringOf returns
  // for kNginxString. Adding 100 keeps the fraction at three digits, from 0.100 to 0.999, without
  // padding.
  void WriteNginx(const Line& line, const Civil& c) {
    out_ << line.token << " - " << line.user << " ["
         << Format("%04d-%02d-%02dT%02d:%02d:%02d+00:00", c) << "] \""
         << line.method << ' ' << line.path << ' ' << line.protocol << "\" "
         << line.status << ' ' << line.size << " \""
         << NginxText(line.referrer == "-" ? "" : line.referrer) << "\" \""
         << NginxText(line.agent) << "\" \"-\" 0." << 100 + line.seconds % 900
         << "\n";
  }

  // Must match the string FormatStringOf returns for kApacheString. Second 1709251200 gives the
  // milliseconds 800 and a duration of 8200.
  void WriteApache(const Line& line, const Civil& c) {
    char time[64];
    std::snprintf(time, sizeof time, "%02d/%s/%04d %02d:%02d:%02d.%03d", c.day,
                  std::string(kMonths[c.month - 1]).c_str(), c.year, c.hour,
                  c.minute, c.second,
                  static_cast<int>(line.seconds * 7919 % 1000));
    out_ << line.token << " - " << line.user << " [" << time << " +0000] \""
         << line.method << ' ' << line.path << ' ' << line.protocol << "\" "
         << line.status << ' ' << line.size << " \""
         << ApacheText(line.referrer) << "\" \""
         << ApacheText(line.agent.empty() ? "-" : line.agent) << "\" "
         << 1000 + line.seconds % 9000 << "\n";
  }

  void WriteCaddy(const Line& line) {
    std::string out = "{\"level\":\"info\",\"ts\":";
    char ts[48];
    // The factor spreads neighbouring seconds over different fractions, and the padding keeps six
    // digits: 1709251200 becomes 1709251200.252800.
    std::snprintf(ts, sizeof ts, "%lld.%06lld",
                  static_cast<long long>(line.seconds),
                  static_cast<long long>((line.seconds * 7919) % 1000000));
    out += ts;
    out +=
        ",\"logger\":\"http.log.access.log0\",\"msg\":\"handled request\","
        "\"request\":{\"remote_ip\":";
    AppendJson(out, line.token);
    out += ",\"remote_port\":\"";
    out += std::to_string(30000 + line.seconds % 30000);
    out += "\",\"client_ip\":";
    AppendJson(out, line.token);
    out += ",\"proto\":";
    AppendJson(out, line.protocol);
    out += ",\"method\":";
    AppendJson(out, line.method);
    out += ",\"host\":\"www.example.net\",\"uri\":";
    AppendJson(out, line.path);
    out += ",\"headers\":{";
    // Absent headers are left out rather than written as "-", so the comma below is needed only
    // when both are there.
    if (!line.agent.empty()) {
      out += "\"User-Agent\":[";
      AppendJson(out, line.agent);
      out += "]";
    }
    if (line.referrer != "-") {
      if (!line.agent.empty()) out += ',';
      out += "\"Referer\":[";
      AppendJson(out, line.referrer);
      out += "]";
    }
    out += "}},\"bytes_read\":0,\"user_id\":\"\",\"duration\":0.000";
    out += std::to_string(100 + line.seconds % 900);
    out += ",\"size\":";
    // Written without quotes as a JSON number, so a "-" must become 0 for the record to remain
    // valid JSON. The status is handled the same way.
    out += Number(line.size, 0, line.size.size()) >= 0 ? std::string(line.size)
                                                       : std::string("0");
    out += ",\"status\":";
    out += Number(line.status, 0, line.status.size()) >= 0
               ? std::string(line.status)
               : std::string("0");
    out += ",\"resp_headers\":{\"Content-Type\":[\"text/html\"]}}\n";
    out_ << out;
  }

  // "2024-03-01T00:00:00.123456Z", the fraction made up.
  static std::string UtcIsoTime(const Civil& c, int64_t seconds) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lld",
                  static_cast<long long>((seconds * 7919) % 1000000));
    return Format("%04d-%02d-%02dT%02d:%02d:%02d", c) + fraction + "Z";
  }

  // A text in double quotes, with '"' and '\\' escaped by a backslash; "-"
  // for an empty one.
  static std::string QuotedText(std::string_view text) {
    // The dash stands in quotes too, so an empty text and a text of "-" read the same afterwards.
    if (text.empty()) return "\"-\"";
    std::string out = "\"";
    for (const char ch : text) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    return out + '"';
  }

  // An ALB line: the client's port and the durations made up from the time,
  // the request with the full URL a load balancer writes.
  void WriteAlb(const Line& line, const Civil& c) {
    // Made once because the line carries it twice. The port lies between 1024 and 61023 for times
    // from 1970 on. The referrer has no place in this format and is lost.
    const std::string time = UtcIsoTime(c, line.seconds);
    out_ << "http " << time << " app/my-loadbalancer/50dc6c495c0c9188 "
         << line.token << ':' << 1024 + line.seconds % 60000
         << " 172.31.5.6:80 0.000 0.00" << line.seconds % 10 << " 0.000 "
         << line.status << ' ' << line.status << " 34 " << line.size << " \""
         << line.method << " http://www.example.net:80" << line.path << ' '
         << line.protocol << "\" " << QuotedText(line.agent)
         << " - - arn:aws:elasticloadbalancing:us-east-2:123456789012:"
            "targetgroup/my-targets/73e2d6bc24d8a067 \"Root=1-58337262-"
            "36d228ad5d99923122bbe354\" \"-\" \"-\" 0 "
         << time << " \"forward\" \"-\" \"-\" \"172.31.5.6:80\" \""
         << line.status << "\" \"-\" \"-\"\n";
  }

  // A classic load balancer's line.
  void WriteElb(const Line& line, const Civil& c) {
    // As in WriteAlb, the status appears twice, for the balancer and for the server behind it, and
    // no referrer is written.
    out_ << UtcIsoTime(c, line.seconds) << " my-loadbalancer " << line.token
         << ':' << 1024 + line.seconds % 60000
         << " 172.31.5.6:80 0.000073 0.00104" << line.seconds % 10
         << " 0.000057 " << line.status << ' ' << line.status << " 0 "
         << line.size << " \"" << line.method << " http://www.example.net:80"
         << line.path << ' ' << line.protocol << "\" " << QuotedText(line.agent)
         << " - -\n";
  }

  // A Squid line: the milliseconds and the elapsed time made up, a status
  // of "-" as 000 and a size of "-" as 0, as Squid writes them.
  void WriteSquid(const Line& line) {
    char head[48];
    // The elapsed time is padded to six places, so 1709251200 gives "1709251200.800   1200 ".
    // Protocol, referrer and agent are not part of the line.
    std::snprintf(head, sizeof head, "%lld.%03lld %6lld ",
                  static_cast<long long>(line.seconds),
                  static_cast<long long>(line.seconds * 7919 % 1000),
                  static_cast<long long>(line.seconds % 2000));
    out_ << head << line.token << " TCP_MISS/"
         << (line.status == "-" ? std::string_view("000") : line.status) << ' '
         << (line.size == "-" ? std::string_view("0") : line.size) << ' '
         << line.method << " http://www.example.net" << line.path << ' '
         << line.user << " HIER_DIRECT/172.31.5.6 text/html\n";
  }

  // A CSV value in quotes, its quotes doubled.
  static std::string CsvValue(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
      if (ch == '"') out += '"';
      out += ch;
    }
    return out + '"';
  }

  // A Cloud Storage usage line, after the header before the first.
  void WriteCloudStorage(const Line& line) {
    // Depends on the count being raised after the write. A log without a usable line gives no
    // header either.
    if (records_ == 0) {
      out_ << "\"time_micros\",\"c_ip\",\"c_ip_type\",\"c_ip_region\","
              "\"cs_method\",\"cs_uri\",\"sc_status\",\"cs_bytes\","
              "\"sc_bytes\",\"time_taken_micros\",\"cs_host\","
              "\"cs_referer\",\"cs_user_agent\",\"s_request_id\","
              "\"cs_operation\",\"cs_bucket\",\"cs_object\"\n";
    }
    // The object is the path without its leading slash and its query: "/a/b.htm?x=1" gives
    // "a/b.htm". Without a "?" the search returns npos and the whole rest is kept.
    std::string_view object = line.path.substr(1);
    object = object.substr(0, object.find('?'));
    char micros[32];
    // Seconds and microseconds are joined into one number, so the padding to six digits is
    // essential: a shorter fraction would shift the seconds. 1709251200 gives 1709251200252800.
    std::snprintf(micros, sizeof micros, "%lld%06lld",
                  static_cast<long long>(line.seconds),
                  static_cast<long long>(line.seconds * 7919 % 1000000));
    out_ << CsvValue(micros) << ',' << CsvValue(line.token) << ",\"1\",\"\","
         << CsvValue(line.method) << ',' << CsvValue(line.path) << ','
         << CsvValue(line.status == "-" ? std::string_view() : line.status)
         << ",\"0\","
         << CsvValue(line.size == "-" ? std::string_view("0") : line.size)
         << ',' << CsvValue(std::to_string(12000 + line.seconds % 5000))
         << ",\"www.example.net\","
         << CsvValue(line.referrer == "-" ? std::string_view()
                                          : std::string_view(line.referrer))
         << ','
         << CsvValue(line.agent == "-" ? std::string_view()
                                       : std::string_view(line.agent))
         << ",\"ADPycdtT9LgiXB3AaIVuFHeb\",\"GET_Object\",\"bkt\","
         << CsvValue(object) << '\n';
  }

  // An S3 server access line: the bucket, the owner and the ids made up,
  // the key from the path.
  void WriteS3(const Line& line) {
    std::string_view key = line.path.substr(1);
    key = key.substr(0, key.find('?'));
    char request_id[20];
    // Sixteen hex digits that depend on the time alone, so lines of the same second share an id.
    std::snprintf(request_id, sizeof request_id, "%016llX",
                  static_cast<unsigned long long>(line.seconds * 2654435761u));
    out_ << "79a59df900b949e55d96a1e698fbacedfd6e09d98eacf8f8d5218e7cd47ef2be "
            "awsexamplebucket1 ["
         << CommonTime(line.seconds) << "] " << line.token << " - "
         << request_id << " REST." << line.method << ".OBJECT "
         << (key.empty() ? std::string_view("-") : key) << " \"" << line.method
         << ' ' << line.path << ' ' << line.protocol << "\" " << line.status
         << " - " << line.size << ' ' << line.size << ' '
         << 7 + line.seconds % 50 << " - "
         << QuotedText(line.referrer == "-" ? std::string_view()
                                            : line.referrer)
         << ' ' << QuotedText(line.agent)
         << " - s9lzHYrFp76ZVxRcpX9+5cjAnEH2ROuNkd2BHfIa6UkFVdtjf5mKR3/"
            "eTPFvsiP/XV/VLi31234= SigV4 ECDHE-RSA-AES128-GCM-SHA256 "
            "AuthHeader www.example.net TLSv1.2 - -\n";
  }

  std::ostream& out_;
  Target target_;
  Options options_;
  long long records_ = 0;
  // Set once the second W3C header is out.
  bool restart_written_ = false;
};

}  // namespace

// Matches the name exactly, including case, and gives nothing for an unknown one. A new target
// needs an entry here and a case in Writer::Write.
std::optional<Target> TargetNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, Target> kNames[] = {
      {"reference", Target::kReference},
      {"vhost", Target::kVhost},
      {"syslog", Target::kSyslog},
      {"syslog-pri", Target::kSyslogPri},
      {"syslog5424", Target::kSyslog5424},
      {"rsyslog", Target::kRsyslog},
      {"w3c", Target::kW3c},
      {"caddy", Target::kCaddy},
      {"alb", Target::kAlb},
      {"elb", Target::kElb},
      {"s3", Target::kS3},
      {"nginx-iso8601", Target::kNginxIso},
      {"squid", Target::kSquid},
      {"cloudstorage", Target::kCloudStorage},
      {"nginx-string", Target::kNginxString},
      {"apache-string", Target::kApacheString},
  };
  for (const auto& [text, target] : kNames) {
    if (name == text) return target;
  }
  return std::nullopt;
}

// The log format setting that describes the lines of WriteNginx or WriteApache, or an empty view
// for the other targets. The backslashes before the quotes in the Apache string are part of the
// returned text.
std::string_view FormatStringOf(Target target) {
  switch (target) {
    case Target::kNginxString:
      return "$remote_addr - $remote_user [$time_iso8601] \"$request_method "
             "$request_uri $server_protocol\" $status $body_bytes_sent "
             "\"$http_referer\" \"$http_user_agent\" "
             "\"$http_x_forwarded_for\" $request_time";
    case Target::kApacheString:
      return "%a %l %u [%{%d/%b/%Y %T}t.%{msec_frac}t %{%z}t] \\\"%r\\\" "
             "%>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\" %D";
    default:
      return "";
  }
}

long long ConvertLog(std::istream& in, std::ostream& out, Target target,
                     const Options& options) {
  Writer writer(out, target, options);
  std::string text;
  while (std::getline(in, text)) {
    // A last line without a line feed is no record.
    if (in.eof()) break;
    std::string_view line = text;
    // The carriage return of a CRLF line would otherwise end up in the agent or the tail. Line
    // ends in the output depend on the target alone.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The parsed views point into `text`, which the next getline overwrites, so the record is
    // written at once. Rejected lines are skipped silently and show only in the lower count.
    if (const std::optional<Line> parsed = Parse(line)) writer.Write(*parsed);
  }
  return writer.Records();
}

// The same conversion in memory, with the record count dropped; a last line without a line feed is
// left out here too.
std::string ConvertText(std::string_view log, Target target,
                        const Options& options) {
  std::istringstream in{std::string(log)};
  std::ostringstream out;
  ConvertLog(in, out, target, options);
  return out.str();
}

}  // namespace la::convert
