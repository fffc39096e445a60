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
  explicit BalancerReader(bool typed) : typed_(typed) {}

  LineKind Read(std::string_view line, LineRecord& record) override {
    FieldWalk walk(line);
    std::string_view type, time, balancer, client, status, sent, request, agent;
    if (typed_ && (!walk.Word(type) || !IsAlbType(type))) {
      return LineKind::kNotInFormat;
    }
    if (!walk.Word(time) || !walk.Word(balancer) || !walk.Word(client) ||
        !walk.Skip(4) || !walk.Word(status) || !walk.Skip(2) ||
        !walk.Word(sent) || !walk.Quoted(request) || !time_.Set(time)) {
      return LineKind::kNotInFormat;
    }
    // The user agent closes the fields every line has.
    if (!walk.Quoted(agent)) return LineKind::kNotInFormat;
    const size_t colon = client.rfind(':');
    record.token =
        colon == std::string_view::npos ? client : client.substr(0, colon);
    record.time = time_.View();
    const RequestParts parts = SplitRequest(request);
    record.path = PathOfTarget(parts.target);
    if (details_) {
      record.method = parts.method;
      record.protocol = parts.protocol;
      record.status = static_cast<int>(WholeNumber(status.substr(0, 9)));
      record.size = WholeNumber(sent);
      SetDecodedTexts({}, agent == "-" ? std::string_view() : agent, record,
                      texts_);
      vhost_.clear();
      AppendLowerHost(HostOfTarget(parts.target), vhost_);
      record.vhost = vhost_;
    }
    return LineKind::kRecord;
  }

 private:
  const bool typed_;  // whether the line begins with the request's type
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
