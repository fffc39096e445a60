#include "cores/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

// The count follows the affinity mask: narrowed to one CPU, it is 1, and
// back on the whole mask, it is the mask's size again.
TEST(UsableCores, FollowsTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(cores::UsableCores(), static_cast<size_t>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  // Set on a thread of its own, so that the test's own thread keeps its
  // mask whatever happens.
  size_t narrowed = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) {
      narrowed = cores::UsableCores();
    }
  }).join();
  EXPECT_EQ(narrowed, 1u);
}

}  // namespace
