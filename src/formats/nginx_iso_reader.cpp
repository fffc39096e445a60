// nginx's combined layout with $time_iso8601 in the brackets instead of
// $time_local: "192.0.2.1 - - [2023-10-10T13:55:36+02:00] "GET / HTTP/1.1"
// 200 5 "-" "curl/8.0"". Read as a common-format line whose time is an ISO
// 8601 text, given as the common format writes it, with its own offset.
#include <string>
#include <string_view>

#include "formats/cloud_fields.h"
#include "formats/common_head.h"
#include "formats/line_readers.h"

namespace la::formats {

bool HasIsoTimeBracket(std::string_view line) {
  if (!HasCommonHead(line)) return false;
  // The bracket after the third token.
  size_t open = 0;
  for (int token = 0; token < 3; ++token) open = line.find(' ', open) + 1;
  // "YYYY-" follows, where the common format writes "DD/".
  if (line.size() < open + 6) return false;
  for (size_t i = open + 1; i < open + 5; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return line[open + 5] == '-';
}

namespace {

class NginxIsoReader : public LineReader {
 public:
  LineKind Read(std::string_view line, LineRecord& record) override {
    if (!HasCommonHead(line) ||
        !ReadCommonLine(line, record, details_ ? &texts_ : nullptr) ||
        !time_.Set(record.time)) {
      return LineKind::kNotInFormat;
    }
    record.time = time_.View();
    return LineKind::kRecord;
  }

 private:
  IsoTimeText time_;
  std::string texts_;  // the decoded referrer and agent
};

}  // namespace

std::unique_ptr<LineReader> MakeNginxIsoReader() {
  return std::make_unique<NginxIsoReader>();
}

}  // namespace la::formats
