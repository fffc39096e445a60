#include "state/huge_page_resource.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace la {
namespace {

TEST(HugePageResource, LargeBlocksLieOnHugePages) {
  HugePageResource resource;
  for (const size_t bytes : {HugePageResource::kHugePageBytes,
                             3 * HugePageResource::kHugePageBytes + 1}) {
    SCOPED_TRACE(bytes);
    void* p = resource.allocate(bytes, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % HugePageResource::kHugePageBytes,
              0u);
    // The whole block is there to write.
    static_cast<char*>(p)[bytes - 1] = 1;
    resource.deallocate(p, bytes, 8);
  }
  void* small = resource.allocate(24, 8);
  resource.deallocate(small, 24, 8);
}

// The deque is emptied and its memory given back, and it goes on as a new
// one at the same place, more than once.
TEST(PooledDeque, ReleaseEmptiesAndTheDequeGoesOn) {
  PooledDeque<int64_t> pooled;
  std::pmr::deque<int64_t>& deque = pooled.Deque();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int64_t i = 0; i < 300000; ++i) deque.push_back(i * round);
    // Blocks given back within the pool are taken again.
    for (int64_t i = 0; i < 1000; ++i) deque.pop_front();
    for (int64_t i = 0; i < 1000; ++i) deque.push_back(-i);
    ASSERT_EQ(deque.size(), 300000u);
    EXPECT_EQ(deque.front(), 1000 * round);
    EXPECT_EQ(deque.back(), -999);
    pooled.Release();
    EXPECT_EQ(&pooled.Deque(), &deque);
    EXPECT_TRUE(deque.empty());
  }
}

}  // namespace
}  // namespace la
