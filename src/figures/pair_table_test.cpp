#include "figures/pair_table.h"

#include <gtest/gtest.h>

namespace la::figures {
namespace {

TEST(PairTable, FindsEachPairAgainWithItsState) {
  PairTable table;
  // Pairs that differ in the client only, in the agent only, and in both,
  // through many growths of the table.
  constexpr uint32_t kSide = 300;
  for (uint32_t client = 0; client < kSide; ++client) {
    for (uint32_t agent = 0; agent < kSide; ++agent) {
      bool fresh = false;
      PairTable::Pair& pair = table.Find(client, agent, fresh);
      ASSERT_TRUE(fresh);
      pair.state.index = client * kSide + agent;
      pair.state.latest = client * 1000 + agent;
    }
  }
  EXPECT_EQ(table.size(), kSide * kSide);
  for (uint32_t client = 0; client < kSide; ++client) {
    for (uint32_t agent = 0; agent < kSide; ++agent) {
      bool fresh = true;
      const PairTable::Pair& pair = table.Find(client, agent, fresh);
      ASSERT_FALSE(fresh);
      ASSERT_EQ(pair.state.index, client * kSide + agent);
      ASSERT_EQ(pair.state.latest, client * 1000 + agent);
    }
  }
}

}  // namespace
}  // namespace la::figures
