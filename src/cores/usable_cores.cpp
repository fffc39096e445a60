/*
 * Counts the CPUs in the calling thread's affinity mask, with the standard library's figure as
 * fallback.
 */
#include "cores/usable_cores.h"

#include <sched.h>

#include <thread>

namespace cores {

size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread; the call fails with EINVAL when the kernel's mask is larger
  // than cpu_set_t.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the number is unknown.
  return hardware > 0 ? hardware : 1;
}

}  // namespace cores
