/*
 * Compares ProgressText with exact lines for known and unknown totals, from the start of a read to
 * its end.
 */
#include "page/progress.h"

#include <gtest/gtest.h>

namespace la {
namespace {

TEST(ProgressText, SaysHowMuchHowFastAndHowLong) {
  struct Case {
    int64_t done;
    int64_t total;
    double seconds;
    std::string text;
  };
  // At 250 MB/s the remaining 750 MB take 3 s; 1500 bytes at 3.0 kB/s take 0.5 s, rounded up to 1.
  const Case cases[] = {
      {0, 999999929, 0, "0% of 1.0 GB"},
      {250000000, 1000000000, 1, "25% of 1.0 GB, 250 MB/s, 3 s left"},
      {999999929, 999999929, 4, "100% of 1.0 GB, 250 MB/s"},
      {1500, 3000, 0.5, "50% of 3.0 kB, 3.0 kB/s, 1 s left"},
      // A compressed log: no size to compare with.
      {42000000, 0, 2, "42 MB read, 21 MB/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text);
  }
}

}  // namespace
}  // namespace la
