// Opening a FIFO must not wait for its other end: a test helper that fails
// the test instead of hanging it when an open waits.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace la {

// Runs `open_it`, which must not wait for the other end of the FIFO at
// `fifo`. Should it hang, the FIFO is opened from the other side to release
// it, and the test fails instead of hanging.
inline void ExpectNoWaitOnFifo(const std::string& fifo, int other_side_flags,
                               const std::function<void()>& open_it) {
  auto done = std::async(std::launch::async, open_it);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    done.get();
    return;
  }
  ADD_FAILURE() << "opening the FIFO blocked";
  int fd = ::open(fifo.c_str(), other_side_flags);
  done.wait();
  if (fd >= 0) ::close(fd);
}

}  // namespace la
