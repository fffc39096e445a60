// The access logs of AWS's load balancers, as their documentation lays them
// out: fields separated by one space, the request and the user agent in
// double quotes. A classic load balancer (ELB) writes
//   time elb client:port backend:port request_processing_time
//   backend_processing_time response_processing_time elb_status_code
//   backend_status_code received_bytes sent_bytes "request" "user_agent"
//   ssl_cipher ssl_protocol
// and an Application Load Balancer (ALB) the same fields after the type of
// the request (http, https, h2, grpcs, ws, wss), with more after them. The
// time is an ISO 8601 text in UTC; the request names a full URL
// ("GET http://www.example.com:80/a?b HTTP/1.1"), whose host is the
// record's virtual host and whose path and query are its path. The client
// is the address before the port, split at the last ':' (an IPv6 address
// keeps its colons). Neither writes a referrer.
#include <string>
#include <string_view>

#include "formats/cloud_fields.h"
#include "formats/column_split.h"
#include "formats/common_head.h"
#include "formats/field_text.h"
#include "formats/line_readers.h"

namespace la::formats {
namespace {

// Whether `type` is one of the request types an ALB writes.
bool IsAlbType(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"http",  "https", "h2",
                                                "grpcs", "ws",    "wss"};
  for (const std::string_view known : kTypes) {
    if (type == known) return true;
  }
  return false;
}

class BalancerReader : public LineReader {
 public:
  // `typed`: whether the line begins with the request's type.
  explicit BalancerReader(bool typed)
      : typed_(typed),
        columns_(typed ? FirstColumns(13, {0, 1, 3, 8, 11, 12})
                       : FirstColumns(12, {0, 0, 2, 7, 10, 11})) {}

  LineKind Read(std::string_view line, LineRecord& record) override {
    // The columns up to the request's first word, found a block of bytes at
    // a time: a tenth of the time of a search for each space.
    std::string_view values[kValues];
    if (!SplitColumns(line, columns_.Layout(), values) ||
        (typed_ && !IsAlbType(values[kType])) || values[kClient].empty() ||
        !values[kRequest].starts_with('"') || !time_.Set(values[kTime])) {
      return LineKind::kNotInFormat;
    }
    FieldWalk walk(line,
                   static_cast<size_t>(values[kRequest].data() - line.data()));
    std::string_view request, agent;
    // The user agent closes the fields every line has.
    if (!walk.Quoted(request) || !walk.Quoted(agent)) {
      return LineKind::kNotInFormat;
    }
    const std::string_view client = values[kClient];
    const size_t colon = client.rfind(':');
    record.token =
        colon == std::string_view::npos ? client : client.substr(0, colon);
    record.time = time_.View();
    const RequestParts parts = SplitRequest(request);
    record.path = PathOfTarget(parts.target);
    if (details_) {
      record.method = parts.method;
      record.protocol = parts.protocol;
      record.status =
          static_cast<int>(WholeNumber(values[kStatus].substr(0, 9)));
      record.size = WholeNumber(values[kSent]);
      SetDecodedTexts({}, agent == "-" ? std::string_view() : agent, record,
                      texts_);
      vhost_.clear();
      AppendLowerHost(HostOfTarget(parts.target), vhost_);
      record.vhost = vhost_;
    }
    return LineKind::kRecord;
  }

 private:
  // The columns SplitColumns gives, in the order of columns_'s list.
  enum Value { kType, kTime, kClient, kStatus, kSent, kRequest, kValues };

  const bool typed_;
  const FirstColumns columns_;
  IsoTimeText time_;
  std::string texts_;  // the decoded agent
  std::string vhost_;
};

}  // namespace

std::unique_ptr<LineReader> MakeAlbReader() {
  return std::make_unique<BalancerReader>(true);
}

std::unique_ptr<LineReader> MakeElbReader() {
  return std::make_unique<BalancerReader>(false);
}

}  // namespace la::formats
