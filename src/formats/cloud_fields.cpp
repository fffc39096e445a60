/*
 * Takes log lines apart into fields and turns request, URL, number and time texts into the forms
 * records carry. FirstColumns builds the bit table that tells a column splitter which columns to
 * keep, while FieldWalk steps through quoted and bracketed fields, moving past each one it
 * accepts. The target SplitRequest finds is what PathOfTarget and HostOfTarget take apart. Fields,
 * request parts, paths and hosts are views into the text passed in, so that text must outlive
 * them. The two time classes keep their last text and rewrite only its time of day while the date
 * and zone, or the day, stay the same.
 */
#include "formats/cloud_fields.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "formats/digits.h"

namespace la::formats {
namespace {

// Where the fields stand in "10/Oct/2023:13:55:36 +0000".
constexpr size_t kDayAt = 0, kMonthAt = 3, kYearAt = 7, kHourAt = 12,
                 kMinuteAt = 15, kSecondAt = 18, kZoneAt = 21;

// `value` must be from 0 to 99, as nothing here checks it; 7 is written as "07".
void PutTwoDigits(CommonTime& time, size_t at, int value) {
  time.text[at] = static_cast<char>('0' + value / 10);
  time.text[at + 1] = static_cast<char>('0' + value % 10);
}

}  // namespace

FirstColumns::FirstColumns(size_t columns,
                           std::initializer_list<size_t> values_column)
    : wanted_(columns, 0) {
  size_t value = 0;
  size_t last = 0;
  for (const size_t column : values_column) {
    // Each listed value takes the next bit, so a column listed twice carries two: {0, 0, 2} gives
    // column 0 the bits 1 and 2, and column 2 the bit 4. A byte has room for eight values, and
    // every column must be below `columns`.
    wanted_[column] |= static_cast<uint8_t>(1u << value++);
    last = std::max(last, column);
  }
  // The layout points at this object's own table, so it holds only while the object stays where it
  // is.
  layout_ = {&wanted_, columns, last};
}

// Leaves the field and the position as they were when it fails. The field keeps its backslashes
// undecoded.
bool FieldWalk::Quoted(std::string_view& field) {
  if (at_ >= line_.size() || line_[at_] != '"') return false;
  size_t p = at_ + 1;
  for (;;) {
    const size_t quote = line_.find('"', p);
    if (quote == std::string_view::npos) return false;
    // The quote is escaped when an odd number of backslashes precede it.
    size_t backslashes = 0;
    // Counting stops at the opening quote. In `a\"` one backslash escapes the quote; in `a\\"` the
    // two form a pair and the quote closes the field.
    while (quote - backslashes > at_ + 1 &&
           line_[quote - backslashes - 1] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2 == 1) {
      p = quote + 1;
      continue;
    }
    if (quote + 1 < line_.size() && line_[quote + 1] != ' ') return false;
    field = line_.substr(at_ + 1, quote - at_ - 1);
    // Skips the quote and the space after it. At the line's end this lies one past its size, which
    // the check at the top of the next call catches.
    at_ = quote + 2;
    return true;
  }
}

bool FieldWalk::Bracketed(std::string_view& field) {
  if (at_ >= line_.size() || line_[at_] != '[') return false;
  // Brackets have no escapes: the first ']' must close the field.
  const size_t close = line_.find(']', at_ + 1);
  if (close == std::string_view::npos ||
      (close + 1 < line_.size() && line_[close + 1] != ' ')) {
    return false;
  }
  field = line_.substr(at_ + 1, close - at_ - 1);
  at_ = close + 2;
  return true;
}

RequestParts SplitRequest(std::string_view request) {
  RequestParts parts;
  if (request.starts_with("- ")) return parts;
  const size_t first = request.find(' ');
  if (first == std::string_view::npos) {
    if (request != "-") parts.method = request;
    return parts;
  }
  parts.method = request.substr(0, first);
  if (parts.method == "-") parts.method = {};
  const size_t last = request.rfind(' ');
  if (last == first) {
    // No protocol: "GET /a".
    parts.target = request.substr(first + 1);
  } else {
    // Cutting at the first and last space keeps spaces inside the target: "GET /a b HTTP/1.1"
    // gives "/a b".
    parts.target = request.substr(first + 1, last - first - 1);
    parts.protocol = request.substr(last + 1);
  }
  if (parts.target == "-") parts.target = {};
  if (parts.protocol == "-") parts.protocol = {};
  return parts;
}

namespace {

// Where the host of a full URL begins in `target` (after "scheme://"), or
// npos. Byte loops: the searches of the standard library call memchr for
// each byte of a find_first_of, which cost more than the rest of a record.
size_t HostStart(std::string_view target) {
  size_t i = 0;
  for (; i < target.size(); ++i) {
    const char c = target[i];
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (letter) continue;
    // These may follow a letter but not open the scheme, so a target that begins with a digit
    // stops at i == 0 and is refused below.
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      continue;
    }
    break;
  }
  if (i == 0 || i + 3 > target.size() || target[i] != ':' ||
      target[i + 1] != '/' || target[i + 2] != '/') {
    return std::string_view::npos;
  }
  return i + 3;
}

// Where the path or query of a full URL begins, from its host at `host`, or
// the end of `target`.
size_t PathStart(std::string_view target, size_t host) {
  size_t i = host;
  while (i < target.size() && target[i] != '/' && target[i] != '?') ++i;
  return i;
}

}  // namespace

std::string_view PathOfTarget(std::string_view target) {
  if (target.empty() || target[0] == '/') return target;
  const size_t host = HostStart(target);
  if (host == std::string_view::npos) {
    // A host and port alone, or a target of another form.
    return target == "-" || target.find('/') == std::string_view::npos
               ? std::string_view()
               : target;
  }
  return target.substr(PathStart(target, host));
}

std::string_view HostOfTarget(std::string_view target) {
  if (target.empty() || target[0] == '/' || target == "-") return {};
  const size_t host = HostStart(target);
  if (host == std::string_view::npos) {
    // A target such as "example.com:443" is returned whole, with its port.
    return target.find('/') == std::string_view::npos ? target
                                                      : std::string_view();
  }
  std::string_view authority =
      target.substr(host, PathStart(target, host) - host);
  // Drops a user name and password: "u:p@h:80" gives "h:80". The authority ends before the path
  // and query, so an '@' in those does not count.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

int64_t WholeNumber(std::string_view text) {
  int64_t number = 0;
  // from_chars would accept a minus sign, so the first character must be a digit. "-5", "12x" and
  // a number too large for int64_t all give 0, which callers cannot tell from a real zero.
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return number;
}

bool IsoTimeText::Set(std::string_view text) {
  // Twenty characters guarantee that text[19], the start of the fraction or zone, exists.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return false;
  }
  const int hour = DigitsValue(text, 11, 2);
  const int minute = DigitsValue(text, 14, 2);
  const int second = DigitsValue(text, 17, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60) {
    return false;
  }
  size_t p = 19;
  if (text[p] == '.') {
    ++p;
    const size_t digits = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    if (p == digits) return false;
  }
  const std::string_view zone = text.substr(p);
  // The day and zone are checked and written again only when they differ from the last line's. The
  // sizes are compared first, so memcmp stays within the stored zone.
  if (!has_date_ || zone.size() != zone_size_ ||
      std::memcmp(zone.data(), zone_, zone.size()) != 0 ||
      std::memcmp(text.data(), date_, sizeof date_) != 0) {
    has_date_ = false;
    char sign = '+';
    int zone_hours = 0, zone_minutes = 0;
    if (zone != "Z") {
      if (zone.size() != 5 && zone.size() != 6) return false;
      if (zone[0] != '+' && zone[0] != '-') return false;
      if (zone.size() == 6 && zone[3] != ':') return false;
      sign = zone[0];
      zone_hours = DigitsValue(zone, 1, 2);
      zone_minutes = DigitsValue(zone, zone.size() == 6 ? 4 : 3, 2);
      if (zone_hours < 0 || zone_hours > 23 || zone_minutes < 0 ||
          zone_minutes > 59) {
        return false;
      }
    }
    const int year = DigitsValue(text, 0, 4);
    const int month = DigitsValue(text, 5, 2);
    const int day = DigitsValue(text, 8, 2);
    // Must come before the month indexes kMonthNames: a month of 0 would read ahead of the table.
    if (year < 0 || !calendar::DaysOf(year, month, day)) return false;
    std::memcpy(time_.text, "01/Jan/2000:00:00:00 +0000", kCommonTimeBytes);
    PutTwoDigits(time_, kDayAt, day);
    std::memcpy(time_.text + kMonthAt, calendar::kMonthNames[month - 1].data(),
                3);
    std::memcpy(time_.text + kYearAt, text.data(), 4);
    // The offset is copied, not applied: "2023-10-10T13:55:36+02:00" becomes "10/Oct/2023:13:55:36
    // +0200".
    time_.text[kZoneAt] = sign;
    PutTwoDigits(time_, kZoneAt + 1, zone_hours);
    PutTwoDigits(time_, kZoneAt + 3, zone_minutes);
    std::memcpy(date_, text.data(), sizeof date_);
    std::memcpy(zone_, zone.data(), zone.size());
    zone_size_ = zone.size();
    has_date_ = true;
  }
  PutTwoDigits(time_, kHourAt, hour);
  PutTwoDigits(time_, kMinuteAt, minute);
  PutTwoDigits(time_, kSecondAt, calendar::SecondOfMinute(second));
  return true;
}

bool EpochTimeText::Set(int64_t seconds) {
  constexpr int64_t kDaySeconds = 24 * 3600;
  if (!has_day_ || seconds < day_start_ ||
      seconds - day_start_ >= kDaySeconds) {
    const std::optional<CommonTime> time = UtcTimeOf(seconds);
    if (!time) return false;
    time_ = *time;
    // The second remainder keeps times before 1970 right: for -1 it gives 86399, so the day starts
    // at -86400 rather than after the time itself.
    day_start_ = seconds - (seconds % kDaySeconds + kDaySeconds) % kDaySeconds;
    has_day_ = true;
    return true;
  }
  const int of_day = static_cast<int>(seconds - day_start_);
  PutTwoDigits(time_, kHourAt, of_day / 3600);
  PutTwoDigits(time_, kMinuteAt, of_day / 60 % 60);
  PutTwoDigits(time_, kSecondAt, of_day % 60);
  return true;
}

bool EpochTimeText::SetText(std::string_view text, size_t fraction_digits) {
  size_t whole = text.size();
  if (fraction_digits > 0) {
    // Asks for at least one digit, the point and exactly `fraction_digits` digits: with 3,
    // "1696946136.123" has 10 whole digits.
    if (text.size() < fraction_digits + 2) return false;
    whole = text.size() - fraction_digits - 1;
    if (text[whole] != '.') return false;
    for (size_t i = whole + 1; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
  }
  // Twelve digits reach far beyond the year 9999.
  if (whole == 0 || whole > 12) return false;
  int64_t seconds = 0;
  for (size_t i = 0; i < whole; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // With twelve digits at most, this cannot overflow.
    seconds = seconds * 10 + (text[i] - '0');
  }
  return Set(seconds);
}

}  // namespace la::formats
