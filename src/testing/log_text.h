// Small text helpers for tests that write access logs and read CR LF files.
#pragma once

#include <string>
#include <vector>

namespace la {

// One combined-format access-log line (LF-ended) of `token` on day `day` of
// March 2024, asking for `path`.
inline std::string LogLine(const std::string& token, const std::string& day,
                           const std::string& path) {
  return token + " - - [" + day + "/Mar/2024:10:00:00 +0000] \"GET " + path +
         " HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0\"\n";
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

}  // namespace la
