// AWS S3 server access logs, as their documentation lays them out: fields
// separated by one space,
//   bucket_owner bucket [time] remote_ip requester request_id operation key
//   "request_uri" http_status error_code bytes_sent object_size total_time
//   turn_around_time "referer" "user_agent" version_id host_id
//   signature_version cipher_suite authentication_type host_header ...
// where older logs end after the user agent or a field after it. The time
// is written as the common format writes it; the client is the remote IP
// (not the bucket owner, who comes first); the path is that of the
// Request-URI's target; the virtual host is the Host header. The operation
// (REST.GET.OBJECT, WEBSITE.GET.OBJECT, S3.EXPIRE.OBJECT) sets the format's
// lines apart from others with a bracketed time.
#include <string>
#include <string_view>

#include "formats/cloud_fields.h"
#include "formats/column_split.h"
#include "formats/common_head.h"
#include "formats/field_text.h"
#include "formats/line_readers.h"
#include "formats/record_time.h"

namespace la::formats {
namespace {

// Whether `operation` has the form of an S3 operation: upper-case words
// and digits joined by '.', two dots at least.
bool IsOperation(std::string_view operation) {
  int dots = 0;
  bool word = false;
  for (const char c : operation) {
    if (c == '.') {
      if (!word) return false;
      ++dots;
      word = false;
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      word = true;
    } else {
      return false;
    }
  }
  return word && dots >= 2;
}

std::string_view DashIsNone(std::string_view text) {
  return text == "-" ? std::string_view() : text;
}

class S3Reader : public LineReader {
 public:
  LineKind Read(std::string_view line, LineRecord& record) override {
    // The columns up to the request's first word, found a block of bytes at
    // a time; the time in brackets is two of them.
    std::string_view values[kValues];
    if (!SplitColumns(line, columns_.Layout(), values) ||
        !values[kTimeStart].starts_with('[') ||
        values[kTimeStart].size() + 1 + values[kTimeEnd].size() !=
            kCommonTimeBytes + 2 ||
        !values[kTimeEnd].ends_with(']') || values[kRemoteIp].empty() ||
        !IsOperation(values[kOperation]) ||
        !values[kRequest].starts_with('"')) {
      return LineKind::kNotInFormat;
    }
    const std::string_view time(values[kTimeStart].data() + 1,
                                kCommonTimeBytes);
    const std::string_view remote_ip = values[kRemoteIp];
    FieldWalk walk(line,
                   static_cast<size_t>(values[kRequest].data() - line.data()));
    std::string_view request, status, sent;
    if (!walk.Quoted(request)) return LineKind::kNotInFormat;
    record.token = remote_ip;
    record.time = time;
    const RequestParts parts = SplitRequest(request);
    record.path = PathOfTarget(parts.target);
    if (details_) {
      record.method = parts.method;
      record.protocol = parts.protocol;
      record.status = 0;
      record.size = 0;
      std::string_view referrer, agent, host;
      if (walk.Word(status) && walk.Skip(1) && walk.Word(sent)) {
        record.status = static_cast<int>(WholeNumber(status.substr(0, 9)));
        record.size = WholeNumber(sent);
        if (walk.Skip(3) && walk.Quoted(referrer) && walk.Quoted(agent) &&
            walk.Skip(5)) {
          walk.Word(host);
        }
      }
      SetDecodedTexts(DashIsNone(referrer), DashIsNone(agent), record, texts_);
      vhost_.clear();
      AppendLowerHost(DashIsNone(host), vhost_);
      record.vhost = vhost_;
    }
    return LineKind::kRecord;
  }

 private:
  // The columns SplitColumns gives, in the order of columns_'s list.
  enum Value { kTimeStart, kTimeEnd, kRemoteIp, kOperation, kRequest, kValues };

  const FirstColumns columns_{10, {2, 3, 4, 7, 9}};
  std::string texts_;  // the decoded referrer and agent
  std::string vhost_;
};

}  // namespace

std::unique_ptr<LineReader> MakeS3Reader() {
  return std::make_unique<S3Reader>();
}

}  // namespace la::formats
