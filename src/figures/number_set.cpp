/*
 * Keeps distinct numbers in a linear-probing table, its power-of-two length letting a mask wrap
 * the index and its half-empty slots ending each probe.
 */
#include "figures/number_set.h"

#include <algorithm>

#include "figures/hash_text.h"

namespace la::figures {
namespace {

// The slot a number is first looked for in, of a table of `mask` + 1
// slots.
size_t SlotOf(uint64_t number, size_t mask) {
  return static_cast<size_t>(MixBits(number)) & mask;
}

}  // namespace

bool NumberSet::Insert(uint64_t number) {
  // With 32 numbers in 64 slots, even a duplicate doubles the table first: 33 * 2 > 64.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = SlotOf(number, mask);; i = (i + 1) & mask) {
    if (slots_[i] == number) return false;
    if (slots_[i] == kEmpty) {
      slots_[i] = number;
      ++size_;
      return true;
    }
  }
}

void NumberSet::Grow() {
  std::vector<uint64_t> old(std::max<size_t>(64, slots_.size() * 2), kEmpty);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const uint64_t number : old) {
    if (number == kEmpty) continue;
    // Old numbers are distinct, so the first empty slot will do.
    size_t i = SlotOf(number, mask);
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = number;
  }
}

}  // namespace la::figures
