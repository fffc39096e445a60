/*
 * Finds or adds a pair by linear probing, in a table kept at most half full so that an empty slot
 * ends each search.
 */
#include "figures/pair_table.h"

#include <algorithm>

#include "figures/hash_text.h"

namespace la::figures {
namespace {

// The slot a key is first looked for in, of a table of `mask` + 1 slots.
size_t SlotOf(uint64_t key, size_t mask) {
  return static_cast<size_t>(MixBits(key)) & mask;
}

}  // namespace

PairTable::Pair& PairTable::Find(uint32_t client, uint32_t agent, bool& fresh) {
  // This can move the pairs even when the one sought is present, ending earlier references.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  // A client below UINT32_MAX keeps the key from equalling kEmpty.
  const uint64_t key = uint64_t{client} << 32 | agent;
  const size_t mask = slots_.size() - 1;
  for (size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
    Pair& pair = slots_[i];
    if (pair.key == key) {
      fresh = false;
      return pair;
    }
    if (pair.key == kEmpty) {
      fresh = true;
      // Its state is still the default one Grow made.
      pair.key = key;
      ++size_;
      return pair;
    }
  }
}

void PairTable::Grow() {
  std::vector<Pair> old(std::max<size_t>(64, slots_.size() * 2));
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Pair& pair : old) {
    if (pair.key == kEmpty) continue;
    size_t i = SlotOf(pair.key, mask);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask;
    slots_[i] = pair;
  }
}

}  // namespace la::figures
