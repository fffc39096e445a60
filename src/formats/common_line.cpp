/*
 * Reads the head of a common-format line and converts between seconds since 1970 and the time text
 * records carry. A head check is expected before ReadCommonLine, whose results are views into the
 * line. UtcTimeOf and SecondsOf work in opposite directions, and both refuse years outside 0 to
 * 9999, which keeps the year at four digits.
 */
#include "formats/common_line.h"

#include <chrono>
#include <cstring>

namespace la::formats {
namespace {

// Three letters a month with no separators: month m starts at 3 * (m - 1), so October is at 27.
constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Writes `value` as `digits` decimal digits at `out`.
void PutDigits(char* out, int value, int digits) {
  // Filling from the right gives leading zeros: 7 in two digits becomes "07". The value must not
  // be negative, and digits that don't fit are dropped.
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

bool HasCommonHead(std::string_view line) {
  size_t at = 0;
  for (int token = 0; token < 3; ++token) {
    const size_t space = line.find(' ', at);
    if (space == std::string_view::npos || space == at) return false;
    at = space + 1;
  }
  // When the third space ends the line, `at` equals its size, so the bound is tested before the
  // byte is read.
  return at < line.size() && line[at] == '[';
}

bool ReadCommonLine(std::string_view line, LineRecord& record) {
  const size_t space = line.find(' ');
  const size_t open = line.find('[', space + 1);
  const size_t close = line.find(']', open + 1);
  if (space == std::string_view::npos || open == std::string_view::npos ||
      close == std::string_view::npos) {
    return false;
  }
  record.token = line.substr(0, space);
  record.time = line.substr(open + 1, close - open - 1);
  // Starting after the "]" keeps the slashes of the date from being taken for the path.
  const size_t slash = line.find('/', close + 1);
  if (slash == std::string_view::npos) {
    record.path = {};
  } else {
    const size_t end = line.find(' ', slash);
    record.path = line.substr(slash, end == std::string_view::npos
                                         ? std::string_view::npos
                                         : end - slash);
  }
  return true;
}

bool HasCommonHeadPadded(std::string_view line) {
  // Mostly the identity and user fields are both "-".
  constexpr std::string_view kNoUser = " - - [";
  const size_t first_space = FindInPadded(line, ' ', 0);
  if (first_space == 0 || first_space == std::string_view::npos) return false;
  if (line.substr(first_space, kNoUser.size()) == kNoUser) return true;
  // The general check starts over from the first byte, so lines with a user name get the same
  // answer as from HasCommonHead.
  size_t at = 0;
  for (int token = 0; token < 3; ++token) {
    const size_t space = FindInPadded(line, ' ', at);
    if (space == std::string_view::npos || space == at) return false;
    at = space + 1;
  }
  return at < line.size() && line[at] == '[';
}

std::optional<CommonTime> UtcTimeOf(int64_t seconds) {
  using namespace std::chrono;
  constexpr int64_t kYear0 = -62167219200;  // 0000-01-01
  constexpr int64_t kYear10000 = 253402300800;
  if (seconds < kYear0 || seconds >= kYear10000) return std::nullopt;
  const sys_seconds at{std::chrono::seconds{seconds}};
  // floor rounds down before 1970 too: -1 second falls on 1969-12-31 at 23:59:59, where truncation
  // would give day 0 and a negative time of day.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  CommonTime out;
  char* p = out.text;
  PutDigits(p, static_cast<int>(static_cast<unsigned>(date.day())), 2);
  p[2] = '/';
  std::memcpy(p + 3, kMonths + 3 * (static_cast<unsigned>(date.month()) - 1),
              3);
  p[6] = '/';
  PutDigits(p + 7, static_cast<int>(date.year()), 4);
  p[11] = ':';
  PutDigits(p + 12, static_cast<int>(time.hours().count()), 2);
  p[14] = ':';
  PutDigits(p + 15, static_cast<int>(time.minutes().count()), 2);
  p[17] = ':';
  PutDigits(p + 18, static_cast<int>(time.seconds().count()), 2);
  // The offset fills bytes 20 to 25, and no terminating zero is written.
  std::memcpy(p + 20, " +0000", 6);
  return out;
}

std::optional<int64_t> SecondsOf(int year, int month, int day, int hour,
                                 int minute, int second) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects days the month lacks, such as 30 February. Second 60 is let through for leap
  // seconds and counts as the first second of the next minute.
  if (year < 0 || year > 9999 || !date.ok() || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  // Dividing by one second turns the days into a plain count: 1970-01-02 01:00:00 gives 86400 +
  // 3600 = 90000.
  return sys_days{date}.time_since_epoch() / std::chrono::seconds{1} +
         hour * 3600 + minute * 60 + second;
}

}  // namespace la::formats
