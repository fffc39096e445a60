// Google Cloud Storage usage logs, as their documentation lays them out:
// CSV, every value in double quotes (a quote inside doubled), after a
// header line that names the columns:
//   "time_micros","c_ip","c_ip_type","c_ip_region","cs_method","cs_uri",
//   "sc_status","cs_bytes","sc_bytes","time_taken_micros","cs_host",
//   "cs_referer","cs_user_agent","s_request_id","cs_operation","cs_bucket",
//   "cs_object"
// The time is microseconds since 1970 in UTC; the URI is the request's
// target (its path and query are the record's path); an empty value is
// none. The header line is the format's own.
#include <string>
#include <string_view>

#include "formats/cloud_fields.h"
#include "formats/field_text.h"
#include "formats/line_readers.h"

namespace la::formats {
namespace {

enum Column {
  kTime,
  kClient,
  kClientType,
  kClientRegion,
  kMethod,
  kUri,
  kStatus,
  kReceived,
  kSent,
  kTimeTaken,
  kHost,
  kReferrer,
  kAgent,
  kColumns  // the columns a record needs, the agent the last
};

// Reads the CSV value in quotes at `at` of `line` into `value`, its doubled
// quotes still in it, and moves `at` past the comma after it; sets `doubled`
// when it holds a doubled quote. False when no quoted value begins there or
// its closing quote is followed by another byte than a comma.
bool QuotedValue(std::string_view line, size_t& at, std::string_view& value,
                 bool& doubled) {
  if (at >= line.size() || line[at] != '"') return false;
  size_t p = at + 1;
  doubled = false;
  for (;;) {
    const size_t quote = line.find('"', p);
    if (quote == std::string_view::npos) return false;
    if (quote + 1 < line.size() && line[quote + 1] == '"') {
      doubled = true;
      p = quote + 2;
      continue;
    }
    if (quote + 1 < line.size() && line[quote + 1] != ',') return false;
    value = line.substr(at + 1, quote - at - 1);
    at = quote + 2;
    return true;
  }
}

// Appends `value` with its doubled quotes made single.
void AppendUndoubled(std::string_view value, std::string& out) {
  for (size_t i = 0; i < value.size(); ++i) {
    out.push_back(value[i]);
    if (value[i] == '"' && i + 1 < value.size() && value[i + 1] == '"') ++i;
  }
}

class CloudStorageReader : public LineReader {
 public:
  LineKind Read(std::string_view line, LineRecord& record) override {
    if (line.starts_with(kCloudStorageHeader)) return LineKind::kOwn;
    std::string_view values[kColumns];
    bool doubled[kColumns];
    size_t at = 0;
    for (int column = 0; column < kColumns; ++column) {
      if (!QuotedValue(line, at, values[column], doubled[column])) {
        return LineKind::kNotInFormat;
      }
    }
    // Microseconds: the seconds are all the digits but the last six.
    const std::string_view micros = values[kTime];
    if (micros.size() < 7 || micros.size() > 18 ||
        !time_.SetText(micros.substr(0, micros.size() - 6), 0)) {
      return LineKind::kNotInFormat;
    }
    for (const char c : micros.substr(micros.size() - 6)) {
      if (c < '0' || c > '9') return LineKind::kNotInFormat;
    }
    record.token = values[kClient];
    record.time = time_.View();
    std::string_view uri = values[kUri];
    texts_.clear();
    if (doubled[kUri]) {
      uri_.clear();
      AppendUndoubled(uri, uri_);
      uri = uri_;
    }
    record.path = PathOfTarget(uri);
    if (details_) {
      record.method = values[kMethod];
      record.protocol = {};
      record.status =
          static_cast<int>(WholeNumber(values[kStatus].substr(0, 9)));
      record.size = WholeNumber(values[kSent]);
      AppendUndoubled(values[kReferrer], texts_);
      const size_t referrer_size = texts_.size();
      AppendUndoubled(values[kAgent], texts_);
      record.referrer = std::string_view(texts_).substr(0, referrer_size);
      record.agent = std::string_view(texts_).substr(referrer_size);
      vhost_.clear();
      AppendLowerHost(values[kHost], vhost_);
      record.vhost = vhost_;
    }
    return LineKind::kRecord;
  }

 private:
  EpochTimeText time_;
  std::string uri_;    // the URI with its doubled quotes made single
  std::string texts_;  // the referrer and the agent, likewise
  std::string vhost_;
};

}  // namespace

std::unique_ptr<LineReader> MakeCloudStorageReader() {
  return std::make_unique<CloudStorageReader>();
}

}  // namespace la::formats
