/*
 * Checks the reading of log times, their conversion to moments and the writing of moments as text,
 * mostly with worked numbers at the edges of the accepted ranges. Expected day counts come from
 * std::chrono through Day, apart from the code under test.
 */
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace la::calendar {
namespace {

// Does not test whether the date exists, so a case has to pass a real one.
int32_t Day(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      std::chrono::sys_days(std::chrono::year(y) / m / d)
          .time_since_epoch()
          .count());
}

TEST(ReadLogTime, ReadsOnlyRealDatesAndTimes) {
  // Cannot be mistaken for an offset that was read, as those are whole minutes and so multiples of
  // 60.
  constexpr int32_t kNone = -1;
  struct Case {
    std::string_view time;
    bool dated;
    int32_t day = 0;
    int32_t second = 0;
    int32_t offset = kNone;  // kNone: no offset read
    bool whole = true;
  };
  // 36303 is 10 * 3600 + 5 * 60 + 3. The offset -0130 is -(90 * 60) = -5400 and -0700 is -25200. A
  // case with `dated` false leaves the other fields at their defaults, which are not compared.
  const Case cases[] = {
      {"17/May/2015:10:05:03 +0000", true, Day(2015, 5, 17), 36303, 0},
      {"17/May/2015:10:05:03 -0130", true, Day(2015, 5, 17), 36303, -5400},
      {"17/May/2015:10:05:03", true, Day(2015, 5, 17), 36303},
      // A leap second is the last second of its minute, on its own date.
      {"29/Feb/2016:23:59:60 -0700", true, Day(2016, 2, 29), 86399, -25200},
      {"31/Dec/2016:23:59:60 +0000", true, Day(2016, 12, 31), 86399, 0},
      // Text after the time that is no offset is not read as one.
      {"17/May/2015:10:05:03 +000", true, Day(2015, 5, 17), 36303, kNone,
       false},
      {"17/May/2015:10:05:03 +0060", true, Day(2015, 5, 17), 36303, kNone,
       false},
      {"17/May/2015:10:05:03+0000", true, Day(2015, 5, 17), 36303, kNone,
       false},
      {"17/May/2015:10:05:03 +0000 ", true, Day(2015, 5, 17), 36303, kNone,
       false},
      {"29/Feb/2015:00:00:00 +0000", false},
      {"31/Apr/2015:00:00:00 +0000", false},
      {"00/May/2015:00:00:00 +0000", false},
      {"17/may/2015:10:05:03 +0000", false},
      {"17/May/2015:24:00:00 +0000", false},
      {"17/May/2015:23:60:00 +0000", false},
      {"17/May/2015:23:59:61 +0000", false},
      {"7/May/2015:10:05:03 +0000", false},
      {"17/May/2015:10:05", false},
      {"17/May/-015:10:05:03 +0000", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.time));
    const std::optional<LogTime> time = ReadLogTime(c.time);
    // Has to stop the test on a mismatch, since the lines below read through the optional.
    ASSERT_EQ(time.has_value(), c.dated);
    if (!c.dated) continue;
    EXPECT_EQ(time->day, c.day);
    EXPECT_EQ(time->second, c.second);
    EXPECT_EQ(time->offset.value_or(kNone), c.offset);
    EXPECT_EQ(time->whole, c.whole);
    EXPECT_GE(time->Hour(), 0);
    EXPECT_LT(time->Hour(), 24);
  }
}

TEST(MomentOf, AppliesTheOffset) {
  const auto moment = [](std::string_view text) {
    // Reads through the optional untested, so each text given to `moment` must be a valid time.
    return MomentOf(*ReadLogTime(text));
  };
  EXPECT_EQ(moment("01/Jan/1970:00:00:00 +0000"), 0);
  EXPECT_EQ(moment("01/Jan/1970:01:00:00 +0100"), 0);
  // Day -1 at 23:00:00 is -86400 + 82800 = -3600, and taking away the offset of -3600 gives 0.
  EXPECT_EQ(moment("31/Dec/1969:23:00:00 -0100"), 0);
  EXPECT_EQ(moment("01/Jan/1970:00:00:01"), 1);
  // The leap second and the second before it are one moment.
  EXPECT_EQ(moment("31/Dec/2016:23:59:60 +0000"),
            moment("31/Dec/2016:23:59:59 +0000"));
  // Reading 60 as 59 keeps the order: the leap second stays one second before the new year and
  // does not fall together with it.
  EXPECT_LT(moment("31/Dec/2016:23:59:60 +0000"),
            moment("01/Jan/2017:00:00:00 +0000"));
}

TEST(SecondsOf, ChecksEveryPartAndReadsALeapSecondAs59) {
  // One whole day of 86400 seconds and one second more.
  EXPECT_EQ(SecondsOf(1970, 1, 2, 0, 0, 1), 86401);
  EXPECT_EQ(SecondsOf(2016, 12, 31, 23, 59, 60),
            SecondsOf(2016, 12, 31, 23, 59, 59));
  // 2023 is no leap year. The lines after it put one part at a time just past its range, so each
  // refusal has a single cause.
  EXPECT_FALSE(SecondsOf(2023, 2, 29, 0, 0, 0).has_value());
  EXPECT_FALSE(SecondsOf(2023, 13, 1, 0, 0, 0).has_value());
  EXPECT_FALSE(SecondsOf(2023, 1, 1, 24, 0, 0).has_value());
  EXPECT_FALSE(SecondsOf(2023, 1, 1, 0, 60, 0).has_value());
  EXPECT_FALSE(SecondsOf(2023, 1, 1, 0, 0, 61).has_value());
  EXPECT_FALSE(SecondsOf(10000, 1, 1, 0, 0, 0).has_value());
  EXPECT_FALSE(SecondsOf(-1, 1, 1, 0, 0, 0).has_value());
}

TEST(UtcTimeOf, WritesTheTimeAsRecordsCarryIt) {
  EXPECT_EQ(UtcTimeOf(0)->View(), "01/Jan/1970:00:00:00 +0000");
  // The last second of a leap day: 2000 divides by 400 and so has a 29 February.
  EXPECT_EQ(UtcTimeOf(951868799)->View(), "29/Feb/2000:23:59:59 +0000");
  // A negative count has to step back into the day before, not give a negative time of day.
  EXPECT_EQ(UtcTimeOf(-1)->View(), "31/Dec/1969:23:59:59 +0000");
  // The first second of the year 10000, which four digits cannot hold.
  EXPECT_FALSE(UtcTimeOf(253402300800).has_value());
  EXPECT_EQ(MonthOfName("Oct"), 10);
  EXPECT_EQ(MonthOfName("oct"), 0);
}

}  // namespace
}  // namespace la::calendar
