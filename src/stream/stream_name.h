// Which LOG names are streams: standard input ("-"), and names of a FIFO,
// a socket or a character device (such as /dev/stdin on a pipe). A stream
// can be read once only, from its start to its end, and never mapped.
#pragma once

#include <string>

namespace la {

// The name that stands for standard input.
inline constexpr char kStandardInputName[] = "-";

// Whether `name` is "-" or names a FIFO, a socket or a character device
// (following links). A name that names nothing is no stream.
bool IsStreamName(const std::string& name);

// Waits up to `timeout_ms` milliseconds (0: not at all, -1: without a
// bound) for `fd` to have bytes to read, or its end; returns whether it
// has. A signal ends the wait early, as though the time were up.
bool WaitReadable(int fd, int timeout_ms);

}  // namespace la
