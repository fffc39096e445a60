#include "files/bounded_ring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace la {
namespace {

constexpr size_t kSlots = 3;
using Ring = BoundedRing<uint64_t, kSlots>;

// Fills slot n with n * 10 on `threads` threads until `count` slots were
// claimed; the filler of an even slot pauses first, so that fillers finish
// out of order.
std::vector<std::jthread> StartFillers(Ring& ring, int threads,
                                       uint64_t count) {
  std::vector<std::jthread> fillers;
  for (int i = 0; i < threads; ++i) {
    fillers.emplace_back([&ring, count] {
      while (const std::optional<uint64_t> n = ring.Claim()) {
        if (*n + 1 == count) ring.Close();
        if (*n % 2 == 0) std::this_thread::yield();
        ring.At(*n) = *n * 10;
        ring.Publish(*n);
      }
    });
  }
  return fillers;
}

TEST(BoundedRingTest, TakerGetsEverySlotInClaimOrder) {
  struct Case {
    int fillers;
    size_t held;  // slots the taker holds at a time
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{1, 2}, Case{2, kSlots}}) {
    SCOPED_TRACE(testing::Message()
                 << c.fillers << " fillers, " << c.held << " held");
    constexpr uint64_t kCount = 1000;
    Ring ring;
    std::vector<std::jthread> fillers = StartFillers(ring, c.fillers, kCount);
    std::vector<uint64_t*> held;
    for (uint64_t n = 0; n < kCount; ++n) {
      uint64_t& slot = ring.Take();
      ASSERT_EQ(slot, n * 10);
      held.push_back(&slot);
      if (held.size() == c.held) {
        // The oldest slot held is untouched until it is given back.
        EXPECT_EQ(*held.front(), (n + 1 - c.held) * 10);
        ring.Release();
        held.erase(held.begin());
      }
    }
  }
}

TEST(BoundedRingTest, StopWakesAFillerWaitingForAFreeSlot) {
  Ring ring;
  uint64_t claimed = 0;
  std::jthread filler([&] {
    while (const std::optional<uint64_t> n = ring.Claim()) {
      ring.Publish(*n);
      ++claimed;
    }
  });
  // The filler fills the ring and waits, as nothing is given back.
  for (size_t i = 0; i < kSlots; ++i) ring.Take();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ring.Stop();
  filler.join();
  EXPECT_EQ(claimed, kSlots);
  EXPECT_FALSE(ring.Claim().has_value());
}

}  // namespace
}  // namespace la
