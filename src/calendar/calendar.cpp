/*
 * Converts between the text of a log time, its calendar parts and counts of days or seconds since
 * 1970-01-01. ReadLogTime and SecondsOf both leave the date to DaysOf, which decides whether it
 * exists; MomentOf turns the result of ReadLogTime into UTC seconds, and UtcTimeOf writes such
 * seconds as text again. Digits reports failure as -1 and MonthOfName as 0, values outside the
 * ranges their callers accept.
 */
#include "calendar/calendar.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace la::calendar {
namespace {

// The number in exactly `count` digits of `text` from `at`, or -1.
int Digits(std::string_view text, size_t at, size_t count) {
  // `at` is compared first, as the unsigned subtraction would wrap for an `at` beyond the end.
  if (at > text.size() || text.size() - at < count) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Writes `value` as `digits` decimal digits at `out`.
void PutDigits(char* out, int value, int digits) {
  // Fills from the right, which gives the leading zeros: 7 in two digits is "07". `value` must not
  // be negative.
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The offset of " +HHMM" or " -HHMM" when `zone` is exactly that.
std::optional<int32_t> ReadOffset(std::string_view zone) {
  if (zone.size() != 6 || zone[0] != ' ' || (zone[1] != '+' && zone[1] != '-'))
    return std::nullopt;
  const int hours = Digits(zone, 2, 2);
  const int minutes = Digits(zone, 4, 2);
  if (hours < 0 || minutes < 0 || minutes > 59) return std::nullopt;
  // " -0130" gives (1 * 60 + 30) * 60 = 5400, returned as -5400.
  const int32_t offset = (hours * 60 + minutes) * 60;
  return zone[1] == '-' ? -offset : offset;
}

constexpr int64_t kDaySeconds = 24 * 3600;

}  // namespace

int MonthOfName(std::string_view name) {
  const auto found = std::find(kMonthNames.begin(), kMonthNames.end(), name);
  if (found == kMonthNames.end()) return 0;
  return static_cast<int>(found - kMonthNames.begin()) + 1;
}

std::optional<int32_t> DaysOf(int year, int month, int day) {
  // Tested before the casts below: a chrono month or day holds a small unsigned number, which
  // cannot carry a -1 from Digits.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > 31) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{
      std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
      std::chrono::day{static_cast<unsigned>(day)}};
  // Refuses the days a month lacks, such as 31 April, which passed the plain ranges above.
  if (!date.ok()) return std::nullopt;
  return static_cast<int32_t>(
      std::chrono::sys_days(date).time_since_epoch().count());
}

std::optional<int64_t> SecondsOf(int year, int month, int day, int hour,
                                 int minute, int second) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60) {
    return std::nullopt;
  }
  const std::optional<int32_t> days = DaysOf(year, month, day);
  if (!days) return std::nullopt;
  // kDaySeconds has 64 bits, so the product has too; 32 bits would overflow for dates after
  // January 2038.
  return *days * kDaySeconds + hour * 3600 + minute * 60 +
         SecondOfMinute(second);
}

std::optional<LogTime> ReadLogTime(std::string_view text) {
  // DD/Mon/YYYY:HH:MM:SS
  if (text.size() < 20 || text[2] != '/' || text[6] != '/' || text[11] != ':' ||
      text[14] != ':' || text[17] != ':') {
    return std::nullopt;
  }
  const int hour = Digits(text, 12, 2);
  const int minute = Digits(text, 15, 2);
  const int second = Digits(text, 18, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60) {
    return std::nullopt;
  }
  // Bad digits and unknown month names need no test here: they arrive as -1 or 0, and DaysOf
  // refuses both.
  const std::optional<int32_t> day = DaysOf(
      Digits(text, 7, 4), MonthOfName(text.substr(3, 3)), Digits(text, 0, 2));
  if (!day) return std::nullopt;
  LogTime time;
  time.day = *day;
  time.second = hour * 3600 + minute * 60 + SecondOfMinute(second);
  const std::string_view rest = text.substr(20);
  time.offset = ReadOffset(rest);
  time.whole = rest.empty() || time.offset.has_value();
  return time;
}

int64_t MomentOf(const LogTime& time) {
  // The offset is subtracted because it says how far the written time is ahead: 01:00:00 +0100 on
  // 1 January 1970 is 3600 - 3600 = 0.
  return time.day * kDaySeconds + time.second - time.offset.value_or(0);
}

std::optional<CommonTime> UtcTimeOf(int64_t seconds) {
  using namespace std::chrono;
  constexpr int64_t kYear0 = -62167219200;  // 0000-01-01
  constexpr int64_t kYear10000 = 253402300800;
  if (seconds < kYear0 || seconds >= kYear10000) return std::nullopt;
  const sys_seconds at{std::chrono::seconds{seconds}};
  // Rounds down, not toward zero, so that times before 1970 fall on the right day: -1 is day -1
  // with 86399 seconds left, 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  CommonTime out;
  char* p = out.text;
  PutDigits(p, static_cast<int>(static_cast<unsigned>(date.day())), 2);
  p[2] = '/';
  std::memcpy(p + 3,
              kMonthNames[static_cast<unsigned>(date.month()) - 1].data(), 3);
  p[6] = '/';
  PutDigits(p + 7, static_cast<int>(date.year()), 4);
  p[11] = ':';
  PutDigits(p + 12, static_cast<int>(time.hours().count()), 2);
  p[14] = ':';
  PutDigits(p + 15, static_cast<int>(time.minutes().count()), 2);
  p[17] = ':';
  PutDigits(p + 18, static_cast<int>(time.seconds().count()), 2);
  std::memcpy(p + 20, " +0000", 6);
  return out;
}

}  // namespace la::calendar
