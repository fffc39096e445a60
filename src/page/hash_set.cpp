/*
 * Stores hashes by linear probing in a power-of-two table where 0 marks a free slot. Insert grows
 * the table before it passes half full, so each probe ends.
 */
#include "page/hash_set.h"

#include <algorithm>

namespace la {

void HashSet::Flush() {
  for (size_t i = 0; i < pending_size_; ++i) Insert(pending_[i]);
  pending_size_ = 0;
}

void HashSet::AddAll(HashSet& other) {
  Flush();
  other.Flush();
  for (uint64_t hash : other.slots_) {
    if (hash != 0) Insert(hash);
  }
}

void HashSet::Insert(uint64_t hash) {
  // With 512 hashes in 1024 slots, 513 * 2 exceeds 1024, so even a duplicate doubles the table.
  if (static_cast<size_t>(size_ + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return;
    if (slots_[i] == 0) {
      slots_[i] = hash;
      ++size_;
      return;
    }
  }
}

void HashSet::Grow() {
  std::vector<uint64_t> old(std::max<size_t>(1024, slots_.size() * 2));
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (uint64_t hash : old) {
    if (hash == 0) continue;
    // The old hashes are distinct, so only a free slot is sought.
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = hash;
  }
}

}  // namespace la
