// Caddy's JSON access log: one object a line, whose "logger" begins with
// "http.log.access"; objects of its other loggers are the server's own
// lines. Parsed with simdjson's DOM parser: it validates the whole line
// (UTF-8, and that nothing follows the object) and picks the best kernel for
// the processor at run time. Its On-Demand API, as Debian 12 ships it, is
// built for the instructions the build targets only and cannot tell text
// after the object; on access-log lines both parse about 2 GB/s here, the
// cost being mostly per line.
#include <simdjson.h>

#include <cmath>
#include <string>
#include <string_view>

#include "formats/common_line.h"

namespace la::formats {
namespace {

static_assert(kLinePadding >= simdjson::SIMDJSON_PADDING);

namespace dom = simdjson::dom;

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

class CaddyReader : public LineReader {
 public:
  CaddyReader() : parser_(kMaxLineBytes) {}

  LineKind Read(std::string_view line, LineRecord& record) override {
    dom::object object;
    if (parser_.parse(line.data(), line.size(), false).get(object)) {
      return LineKind::kNotInFormat;
    }
    std::string_view logger;
    if (object["logger"].get(logger) || !logger.starts_with(kAccessLogger)) {
      return LineKind::kOwn;
    }
    dom::object request;
    std::string_view client, uri;
    if (object["request"].get(request) || request["uri"].get(uri) ||
        (request["client_ip"].get(client) &&
         request["remote_ip"].get(client))) {
      return LineKind::kNotInFormat;
    }
    if (!SetTime(object["ts"])) return LineKind::kNotInFormat;
    record.token = client;
    record.time = time_.View();
    record.path = uri;
    return LineKind::kRecord;
  }

 private:
  // Sets time_ to the time of "ts", a number or a text; returns false when
  // it has none.
  bool SetTime(simdjson::simdjson_result<dom::element> ts) {
    double number;
    if (!ts.get(number)) {
      const std::optional<int64_t> seconds = WholeSeconds(number);
      if (!seconds) return false;
      // Lines in a row mostly share their second: its text is made once.
      if (*seconds == time_seconds_) return true;
      const std::optional<CommonTime> time = UtcTimeOf(*seconds);
      if (!time) return false;
      time_ = *time;
      time_seconds_ = *seconds;
      return true;
    }
    std::string_view text;
    if (ts.get(text)) return false;
    const std::optional<CommonTime> time = TimeOfText(text);
    if (!time) return false;
    time_ = *time;
    time_seconds_.reset();
    return true;
  }

  // Its texts (views into it) stay valid until it parses the next line.
  dom::parser parser_;
  CommonTime time_;
  // The seconds whose time time_ holds, when it came from a number.
  std::optional<int64_t> time_seconds_;
};

}  // namespace

std::unique_ptr<LineReader> MakeCaddyReader() {
  return std::make_unique<CaddyReader>();
}

}  // namespace la::formats
