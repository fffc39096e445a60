// A set of 64-bit numbers in one open-addressing table: adding a number
// costs no allocation of its own, unlike a node-based set, and finding it
// reads one place in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace la::figures {

class NumberSet {
 public:
  // Adds `number`; returns whether it was not in the set before.
  // REQUIRES: number != UINT64_MAX.
  bool Insert(uint64_t number);

  // How many numbers there are.
  size_t size() const { return size_; }

 private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  void Grow();

  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

}  // namespace la::figures
