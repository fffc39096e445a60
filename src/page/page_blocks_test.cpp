/*
 * Compares the number formats and the line under a list with exact strings. One table feeds the
 * same number to the three number functions, so each row shows how their limits differ for it.
 */
#include "page/page_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace la {
namespace {

TEST(PageNumbers, CountsShortCountsAndByteSizes) {
  // The rows are filled by position: the input, then what AppendCount, AppendShortCount and
  // AppendByteSize make of it.
  struct Case {
    int64_t n;
    std::string count;
    std::string short_count;
    std::string bytes;
  };
  // A std::string rather than a literal, since two literals cannot be joined with +; it also makes
  // the thin space visible in the rows.
  const std::string kThin = "\u2009";
  // The rows sit on both sides of the limits: 9999 and 10000 for short counts, 999 and 1000 for
  // bytes, 999499 and 999500 for the step to MB. The lowest int64_t is there because its magnitude
  // has no positive int64_t.
  const Case cases[] = {
      {0, "0", "0", "0 B"},
      {999, "999", "999", "999 B"},
      {1000, "1" + kThin + "000", "1" + kThin + "000", "1.00 kB"},
      {9999, "9" + kThin + "999", "9" + kThin + "999", "10.0 kB"},
      {10000, "10" + kThin + "000", "10k", "10.0 kB"},
      {15000, "15" + kThin + "000", "15k", "15.0 kB"},
      {99949, "99" + kThin + "949", "99.9k", "99.9 kB"},
      {999499, "999" + kThin + "499", "999k", "999 kB"},
      // Rounded to 1000 kB, so shown in the next unit.
      {999500, "999" + kThin + "500", "1000k", "1.00 MB"},
      {1500000, "1" + kThin + "500" + kThin + "000", "1.5M", "1.50 MB"},
      {2747282505, "2" + kThin + "747" + kThin + "282" + kThin + "505", "2.7G",
       "2.75 GB"},
      {std::numeric_limits<int64_t>::max(),
       "9" + kThin + "223" + kThin + "372" + kThin + "036" + kThin + "854" +
           kThin + "775" + kThin + "807",
       "9223372037G", "9.22 EB"},
      {-1234, "-1" + kThin + "234", "-1" + kThin + "234",
       "-1" + kThin + "234 B"},
      {std::numeric_limits<int64_t>::min(),
       "-9" + kThin + "223" + kThin + "372" + kThin + "036" + kThin + "854" +
           kThin + "775" + kThin + "808",
       "-9223372037G",
       "-9" + kThin + "223" + kThin + "372" + kThin + "036" + kThin + "854" +
           kThin + "775" + kThin + "808 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::string count, short_count, bytes;
    AppendCount(count, c.n);
    AppendShortCount(short_count, c.n);
    AppendByteSize(bytes, c.n);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(short_count, c.short_count);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(PageBlocks, SayHowManyMoreAListLeftOut) {
  // Both lines go into one string, which shows that the second call keeps what the first wrote.
  std::string out;
  AppendMore(out, 0);
  AppendMore(out, 1234);
  EXPECT_EQ(out,
            "<p class=\"more\">no more</p>\n"
            "<p class=\"more\">and 1\u2009234 more</p>\n");
}

}  // namespace
}  // namespace la
