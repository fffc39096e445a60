#pragma once

#include <cstddef>

namespace cores {

// How many CPUs this process may run on: those of its affinity mask (which
// taskset and a container's cpuset narrow), or when that cannot be read, the
// machine's hardware threads; at least 1.
size_t UsableCores();

}  // namespace cores
