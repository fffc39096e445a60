// Small text helpers for tests that write access logs and read CR LF files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace la {

// What sets a test's log line apart from the plain one.
struct LogLineExtras {
  std::string_view referrer = "-";
  std::string_view ending = "\n";  // what follows the user agent
};

// One combined-format access-log line of `token` at `time` (the text between
// the brackets), asking for `path`.
inline std::string LogLineAt(std::string_view token, std::string_view time,
                             std::string_view path,
                             const LogLineExtras& extras = {}) {
  std::string line(token);
  line.append(" - - [").append(time).append("] \"GET ").append(path);
  line.append(" HTTP/1.1\" 200 100 \"").append(extras.referrer);
  line.append("\" \"Mozilla/5.0\"").append(extras.ending);
  return line;
}

// One combined-format access-log line of `token` on day `day` of March 2024,
// asking for `path`.
inline std::string LogLine(std::string_view token, std::string_view day,
                           std::string_view path,
                           const LogLineExtras& extras = {}) {
  return LogLineAt(token, std::string(day) + "/Mar/2024:10:00:00 +0000", path,
                   extras);
}

// A log line of `token` on day `day`, asking for `path`, padded to exactly
// `length` bytes (line feed included) inside its user agent.
// REQUIRES: the plain line is not longer.
inline std::string LogLineOfLength(std::string_view token, std::string_view day,
                                   std::string_view path, size_t length) {
  std::string line = LogLine(token, day, path);
  line.insert(line.size() - 2, std::string(length - line.size(), 'z'));
  return line;
}

// The complete (LF-ended) lines of `text` for which `keep(line)` is true,
// in order; the bytes after the last line feed are left out.
template <class Keep>
std::string LinesWhere(std::string_view text, Keep keep) {
  std::string lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos;
       start = lf + 1, lf = text.find('\n', start)) {
    const std::string_view line = text.substr(start, lf + 1 - start);
    if (keep(line)) lines += line;
  }
  return lines;
}

// The lines of a CR LF text; a last line without CR LF ends in "<no CR LF>".
inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Lines joined with CR LF, each one ended.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace la
