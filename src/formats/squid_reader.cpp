// Squid's native access log, as its documentation lays it out:
//   time elapsed remotehost code/status bytes method URL rfc931
//   peerstatus/peerhost type
// "1286536308.779    180 192.168.0.224 TCP_MISS/200 411 GET
// http://www.example.com/a?b - HIER_DIRECT/93.184.216.34 text/html". Columns
// are separated by one space or more (the elapsed time is padded); the time
// is seconds since 1970 with milliseconds; the URL is a full URL (the path
// and query are the record's path, the host its virtual host), or for
// CONNECT a host and port. It writes no protocol, referrer or user agent.
#include <string>
#include <string_view>

#include "formats/cloud_fields.h"
#include "formats/field_text.h"
#include "formats/line_readers.h"

namespace la::formats {
namespace {

// Whether `code` has the form of Squid's result code: upper-case letters and
// '_' ("TCP_MISS", "NONE").
bool IsResultCode(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

class SquidReader : public LineReader {
 public:
  LineKind Read(std::string_view line, LineRecord& record) override {
    FieldWalk walk(line);
    walk.Padded();
    std::string_view time, client, code_status, bytes, method, url;
    if (!walk.Word(time) || !walk.Skip(1) || !walk.Word(client) ||
        !walk.Word(code_status) || !walk.Word(bytes) || !walk.Word(method) ||
        !walk.Word(url) || !time_.SetText(time, 3)) {
      return LineKind::kNotInFormat;
    }
    const size_t slash = code_status.find('/');
    if (slash == std::string_view::npos ||
        !IsResultCode(code_status.substr(0, slash)) ||
        !AllDigits(code_status.substr(slash + 1)) || !AllDigits(bytes)) {
      return LineKind::kNotInFormat;
    }
    record.token = client;
    record.time = time_.View();
    record.path = PathOfTarget(url);
    if (details_) {
      record.method = method == "-" ? std::string_view() : method;
      record.protocol = {};
      record.status =
          static_cast<int>(WholeNumber(code_status.substr(slash + 1, 9)));
      record.size = WholeNumber(bytes);
      record.referrer = {};
      record.agent = {};
      vhost_.clear();
      AppendLowerHost(HostOfTarget(url), vhost_);
      record.vhost = vhost_;
    }
    return LineKind::kRecord;
  }

 private:
  EpochTimeText time_;
  std::string vhost_;
};

}  // namespace

std::unique_ptr<LineReader> MakeSquidReader() {
  return std::make_unique<SquidReader>();
}

}  // namespace la::formats
