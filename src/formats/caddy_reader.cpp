// Caddy's JSON access log: one object a line, whose "logger" begins with
// "http.log.access"; objects of its other loggers are the server's own
// lines. Parsed with simdjson's On-Demand API, which takes about half the
// time of its DOM parser on access-log lines: building the whole line's tree
// cost more than the rest of the scan. Its first stage, run on the whole
// line with the best kernel for the processor, checks the UTF-8 and the
// strings (closed, no raw control characters) and finds the structure; the
// reader then looks up only "ts", "logger" and "request" (its "client_ip",
// "remote_ip" and "uri") and walks to the object's end. So a line that is
// cut, holds text after its object or a broken escape in a field the
// record takes is not in the format; but a value the record does not take
// is skipped by its brackets, its syntax unchecked (the line's strings
// still are), keys are compared as written (not decoded), and of two fields
// of one name the lookup, which goes on from the field before, may take the
// later.

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/digits.h"
#include "formats/field_text.h"
#include "formats/line_readers.h"
#include "formats/record_time.h"

namespace la::formats {
namespace {

static_assert(kLinePadding >= simdjson::SIMDJSON_PADDING);

namespace od = simdjson::ondemand;

constexpr std::string_view kAccessLogger = "http.log.access";

// The time of "ts": a number of seconds since 1970 (the fraction dropped),
// or an ISO 8601 text such as "2023-10-10T13:55:36.123Z" or with an offset
// ("+02:00" or "+0200").
std::optional<CommonTime> TimeOfText(std::string_view text) {
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  std::optional<int64_t> seconds =
      SecondsOf(DigitsValue(text, 0, 4), DigitsValue(text, 5, 2),
                DigitsValue(text, 8, 2), DigitsValue(text, 11, 2),
                DigitsValue(text, 14, 2), DigitsValue(text, 17, 2));
  if (!seconds) return std::nullopt;
  size_t p = 19;
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
  }
  const std::string_view zone = text.substr(p);
  if (zone != "Z") {
    if (zone.size() != 5 && zone.size() != 6) return std::nullopt;
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    const size_t minutes_at = zone.size() == 6 ? 4 : 3;
    if (zone.size() == 6 && zone[3] != ':') return std::nullopt;
    const int hours = DigitsValue(zone, 1, 2);
    const int minutes = DigitsValue(zone, minutes_at, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
      return std::nullopt;
    }
    const int64_t offset = hours * 3600 + minutes * 60;
    *seconds += zone[0] == '+' ? -offset : offset;
  }
  return UtcTimeOf(*seconds);
}

// The whole seconds of a "ts" number, or nothing outside the years that have
// four digits.
std::optional<int64_t> WholeSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < -1e12 || seconds > 1e12) {
    return std::nullopt;
  }
  return static_cast<int64_t>(std::floor(seconds));
}

// Looks up the field `name` of `object`, going on from the last lookup.
// Returns SUCCESS with `value` set, NO_SUCH_FIELD, or the line's error.
// Inlined, as TextField is, so that the keys are compared with a constant
// name: a tenth of the reader's time on access-log lines.
inline __attribute__((always_inline)) simdjson::error_code Field(
    od::object& object, std::string_view name, od::value& value) {
  return object.find_field_unordered(name).get(value);
}

// Sets `text` to the text of `value`, or leaves it when the value is no
// text; false on a broken text (an escape cut short).
bool TextOf(od::value& value, std::optional<std::string_view>& text) {
  std::string_view out;
  const simdjson::error_code error = value.get_string().get(out);
  if (error == simdjson::INCORRECT_TYPE) return true;
  if (error) return false;
  text = out;
  return true;
}

// Sets `text` to the text of the field `name`, when it has one; false when
// the line is broken there.
inline __attribute__((always_inline)) bool TextField(
    od::object& object, std::string_view name,
    std::optional<std::string_view>& text) {
  od::value value;
  const simdjson::error_code error = Field(object, name, value);
  if (error == simdjson::NO_SUCH_FIELD) return true;
  return !error && TextOf(value, text);
}

// The time of a number of seconds as records carry it. Lines rarely share
// their second but nearly always their day: the day's text is made once,
// and only the time of day after it.
class TimeText {
 public:
  // Sets the time to that of `seconds`; false (and the time as it was)
  // outside the years 0 to 9999.
  bool Set(int64_t seconds) {
    if (day_start_ && seconds >= *day_start_ &&
        seconds - *day_start_ < kDaySeconds) {
      const int64_t of_day = seconds - *day_start_;
      PutTwoDigits(kHourAt, of_day / 3600);
      PutTwoDigits(kMinuteAt, of_day / 60 % 60);
      PutTwoDigits(kSecondAt, of_day % 60);
      return true;
    }
    const std::optional<CommonTime> time = UtcTimeOf(seconds);
    if (!time) return false;
    time_ = *time;
    day_start_ = seconds - (seconds % kDaySeconds + kDaySeconds) % kDaySeconds;
    return true;
  }
  // Sets the time to `time`.
  void Set(const CommonTime& time) {
    time_ = time;
    day_start_.reset();
  }
  // The time as records carry it.
  std::string_view View() const { return time_.View(); }

 private:
  static constexpr int64_t kDaySeconds = 24 * 3600;
  // Where the hour, minute and second stand in "10/Oct/2023:13:55:36 +0000".
  static constexpr size_t kHourAt = 12, kMinuteAt = 15, kSecondAt = 18;

  void PutTwoDigits(size_t at, int64_t value) {
    time_.text[at] = static_cast<char>('0' + value / 10);
    time_.text[at + 1] = static_cast<char>('0' + value % 10);
  }

  CommonTime time_;
  // The seconds at the start of time_'s day, when it came from seconds.
  std::optional<int64_t> day_start_;
};

class CaddyReader : public LineReader {
 public:
  // A JSON text may write any character of the client as an escape.
  std::string_view ClientEscapes() const override { return "\\"; }

  LineKind Read(std::string_view line, LineRecord& record) override {
    // The parser checks that the brackets of the whole line balance only
    // when the byte after the line is '}': such a line is read from a copy
    // followed by spaces, so that what a line is does not hang on the bytes
    // after it.
    if (line.data()[line.size()] == '}') {
      copy_.assign(line);
      copy_.append(kLinePadding, ' ');
      line = std::string_view(copy_).substr(0, line.size());
    }
    od::document document;
    od::object object;
    if (parser_.iterate(line.data(), line.size(), line.size() + kLinePadding)
            .get(document) ||
        document.get_object().get(object)) {
      return LineKind::kNotInFormat;
    }
    // Looked up in the order Caddy writes them, each lookup going on from
    // the last, so the line is read once.
    od::value ts;
    bool has_time = false;
    simdjson::error_code error = Field(object, "ts", ts);
    if (!error) {
      if (!ReadTime(ts, has_time)) return LineKind::kNotInFormat;
    } else if (error != simdjson::NO_SUCH_FIELD) {
      return LineKind::kNotInFormat;
    }
    std::optional<std::string_view> logger;
    if (!TextField(object, "logger", logger)) return LineKind::kNotInFormat;
    const bool access = logger && logger->starts_with(kAccessLogger);
    od::value request_value;
    od::object request;
    std::optional<std::string_view> uri, client_ip, remote_ip;
    bool has_request = false;
    if (access) {
      error = Field(object, "request", request_value);
      if (!error) error = request_value.get_object().get(request);
      if (!error) {
        has_request = true;
        if (!TextField(request, "client_ip", client_ip) ||
            !TextField(request, "uri", uri) ||
            (!client_ip && !TextField(request, "remote_ip", remote_ip))) {
          return LineKind::kNotInFormat;
        }
        if (details_) ReadRequestDetails(request, record);
      } else if (error != simdjson::NO_SUCH_FIELD &&
                 error != simdjson::INCORRECT_TYPE) {
        return LineKind::kNotInFormat;
      }
    }
    if (details_ && has_request) {
      record.size = NumberField(object, "size");
      const int64_t status = NumberField(object, "status");
      record.status = status <= INT32_MAX ? static_cast<int>(status) : 0;
    }
    // The rest of the object, skipped by its brackets (which costs less
    // than going field by field), and nothing after it.
    if (object.raw_json().error() ||
        document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return LineKind::kNotInFormat;
    }
    if (!access) return LineKind::kOwn;
    const std::optional<std::string_view> client =
        client_ip ? client_ip : remote_ip;
    if (!has_request || !uri || !client || !has_time) {
      return LineKind::kNotInFormat;
    }
    record.token = *client;
    record.time = time_.View();
    record.path = *uri;
    return LineKind::kRecord;
  }

 private:
  // Sets time_ to the time of "ts", a number or a text, and `has_time` when
  // it has one; false when the line is broken there. Inlined in Read, which
  // calls it once: a few percent of the reader's time.
  __attribute__((always_inline)) bool ReadTime(od::value& value,
                                               bool& has_time) {
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type == od::json_type::number) {
      double number;
      if (value.get_double().get(number)) return false;
      const std::optional<int64_t> seconds = WholeSeconds(number);
      if (!seconds) return true;
      has_time = time_.Set(*seconds);
      return true;
    }
    std::optional<std::string_view> text;
    if (!TextOf(value, text)) return false;
    if (!text) return true;
    const std::optional<CommonTime> time = TimeOfText(*text);
    if (!time) return true;
    time_.Set(*time);
    has_time = true;
    return true;
  }

  // Sets the record's method, protocol, referrer, agent and vhost from the
  // request's fields, each left empty when it is missing or not a text (the
  // referrer and the agent are the first texts of their headers). Looked up
  // after "uri" in the order Caddy writes them from there.
  void ReadRequestDetails(od::object& request, LineRecord& record) {
    od::value headers_value;
    od::object headers;
    if (!Field(request, "headers", headers_value) &&
        !headers_value.get_object().get(headers)) {
      record.referrer = FirstText(headers, "Referer");
      record.agent = FirstText(headers, "User-Agent");
    }
    record.protocol = AnyText(request, "proto");
    record.method = AnyText(request, "method");
    vhost_.clear();
    AppendLowerHost(AnyText(request, "host"), vhost_);
    record.vhost = vhost_;
  }

  // The text of the field `name`, or empty.
  static std::string_view AnyText(od::object& object, std::string_view name) {
    od::value value;
    std::string_view text;
    if (Field(object, name, value) || value.get_string().get(text)) return {};
    return text;
  }

  // The first text of the array in the field `name`, or empty.
  static std::string_view FirstText(od::object& object, std::string_view name) {
    od::value value;
    od::array array;
    if (Field(object, name, value) || value.get_array().get(array)) return {};
    for (auto element : array) {
      std::string_view text;
      if (element.get_string().get(text)) return {};
      return text;
    }
    return {};
  }

  // The whole number in the field `name` when it is one from 0 up; else 0.
  static int64_t NumberField(od::object& object, std::string_view name) {
    od::value value;
    int64_t number = 0;
    if (Field(object, name, value) || value.get_int64().get(number) ||
        number < 0) {
      return 0;
    }
    return number;
  }

  // Its texts (views into it) stay valid until it reads the next line.
  od::parser parser_{kMaxLineBytes};
  // A line followed by '}', with other bytes after it.
  std::string copy_;
  // The time of the last "ts" read.
  TimeText time_;
  std::string vhost_;  // the request's host, lowered, without its port
};

}  // namespace

std::unique_ptr<LineReader> MakeCaddyReader() {
  return std::make_unique<CaddyReader>();
}

}  // namespace la::formats
