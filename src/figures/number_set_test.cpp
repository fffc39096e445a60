#include "figures/number_set.h"

#include <gtest/gtest.h>

namespace la::figures {
namespace {

TEST(NumberSet, HoldsEachNumberOnceThroughItsGrowths) {
  NumberSet set;
  // Numbers that differ in their high half only, and in their low half
  // only, as (pair, date) numbers do.
  constexpr uint64_t kSide = 300;
  for (uint64_t high = 0; high < kSide; ++high) {
    for (uint64_t low = 0; low < kSide; ++low) {
      ASSERT_TRUE(set.Insert(high << 32 | low));
    }
  }
  EXPECT_EQ(set.size(), kSide * kSide);
  for (uint64_t high = 0; high < kSide; ++high) {
    for (uint64_t low = 0; low < kSide; ++low) {
      ASSERT_FALSE(set.Insert(high << 32 | low));
    }
  }
  EXPECT_TRUE(set.Insert(UINT64_MAX - 1));
  EXPECT_EQ(set.size(), kSide * kSide + 1);
}

}  // namespace
}  // namespace la::figures
