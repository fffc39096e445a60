// The calendar of log times, in one place for every reader and every tally:
// the month names, the reading of a record's time as the common format
// writes it ("10/Oct/2023:13:55:36 +0200"), the conversion of a date and
// time to a moment, and the text form of a moment.
//
// A second of 60 (a leap second, written as the server's clock showed it) is
// read as the last second of its minute: 23:59:60 on 31 December stays on
// that date, in hour 23 and minute 59, whatever the format that wrote it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace la::calendar {

// The months' names as logs write them, January first.
inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month, 1 to 12, whose name `name` is ("Oct"); 0 for any other text
// (names are case-sensitive, as servers write them).
int MonthOfName(std::string_view name);

// The second of its minute that a written second stands for: 60, a leap
// second, is the last one (59); every other value is itself.
constexpr int SecondOfMinute(int second) { return second == 60 ? 59 : second; }

// Days since 1970-01-01 of a date, or nothing when it is no date of the
// years 0 to 9999 (30 February, month 13, ...).
std::optional<int32_t> DaysOf(int year, int month, int day);

// Seconds since 1970-01-01 00:00:00 UTC of a date and time of day in UTC, or
// nothing when a part is out of its range (years 0 to 9999, months 1 to 12,
// the days of the month, hours below 24, minutes below 60, seconds up to 60,
// a leap second reading as 59).
std::optional<int64_t> SecondsOf(int year, int month, int day, int hour,
                                 int minute, int second);

// A record's time as written: its date and time of day, and its zone's
// offset when it gives one.
struct LogTime {
  int32_t day = 0;     // days since 1970-01-01, of the date as written
  int32_t second = 0;  // of that day, 0 to 86399
  // How far the written time is ahead of UTC, in seconds.
  std::optional<int32_t> offset;
  // Whether the time was the whole text: "DD/Mon/YYYY:HH:MM:SS" alone, or
  // followed by " +HHMM" and nothing more.
  bool whole = false;

  // The hour of the day, 0 to 23.
  int Hour() const { return second / 3600; }
};

// Reads the time at the start of `text`: "DD/Mon/YYYY:HH:MM:SS", then, when
// exactly " +HHMM" or " -HHMM" follows, the offset. Nothing when the start
// is no such date and time. Other text after the time is no offset, and
// leaves `whole` false.
std::optional<LogTime> ReadLogTime(std::string_view text);

// The moment of a time read by ReadLogTime, in seconds since 1970-01-01
// 00:00 UTC; a time without an offset is taken as UTC.
int64_t MomentOf(const LogTime& time);

// A time as records carry it: "10/Oct/2023:13:55:36 +0000".
inline constexpr size_t kCommonTimeBytes = 26;
struct CommonTime {
  char text[kCommonTimeBytes];
  std::string_view View() const { return {text, kCommonTimeBytes}; }
};

// The UTC time of `seconds` since 1970-01-01 00:00:00 UTC, as records carry
// it. Nothing outside the years 0 to 9999.
std::optional<CommonTime> UtcTimeOf(int64_t seconds);

}  // namespace la::calendar
