// The progress line a long run shows on standard error while it reads: how
// much of the input is read, how fast, and how long the rest will take,
// redrawn in place on one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace la {

// The line for `done` of `total` bytes read in `seconds`, e.g.
// "42% of 1.0 GB, 310 MB/s, 2 s left". Without a total (0: a compressed
// input, whose size on disk is not what it reads as) only the bytes read and
// the speed.
std::string ProgressText(int64_t done, int64_t total, double seconds);

// Draws the progress line on a terminal, at most ten times a second.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on `out`, for an input of `total` bytes (0: unknown).
  ProgressMeter(std::FILE* out, int64_t total);
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  // Clears the line if it is still shown.
  ~ProgressMeter();

  // `done` bytes are read: redraws the line unless it was drawn less than a
  // tenth of a second ago.
  void Update(int64_t done);
  // Clears the line, leaving the cursor at its start.
  void Clear();

 private:
  std::FILE* out_;
  int64_t total_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
  bool shown_ = false;
};

}  // namespace la
