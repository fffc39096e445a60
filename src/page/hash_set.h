// How many distinct texts came, counted by their hashes alone: the page's
// count of distinct first tokens, which may run to millions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace la {

// A set of 64-bit hashes, open addressing in a flat table: counts distinct
// texts by their hashes, without keeping the texts. Two texts of a log share
// a hash with a chance of about n * n / 2^65 for n distinct texts, one in
// 10^8 for ten million of them.
//
// A large table misses the cache on nearly every insertion, so hashes are
// added in batches: each one's slot is fetched ahead when it arrives, and
// the batch goes in once the fetches have had time to complete.
class HashSet {
 public:
  // Adds `hash` (to the set once the batch is full or Count() is asked).
  void Add(uint64_t hash) {
    if (hash == 0) hash = 1;
    if (!slots_.empty()) {
      __builtin_prefetch(
          &slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
    }
    pending_[pending_size_++] = hash;
    if (pending_size_ == kBatch) Flush();
  }
  // Adds every hash added to `other`.
  void AddAll(HashSet& other);
  // How many distinct hashes were added.
  int64_t Count() {
    Flush();
    return size_;
  }

 private:
  static constexpr size_t kBatch = 16;
  void Flush();
  void Insert(uint64_t hash);
  void Grow();
  std::vector<uint64_t> slots_;  // 0: empty (a hash of 0 is stored as 1)
  int64_t size_ = 0;
  std::array<uint64_t, kBatch> pending_{};
  size_t pending_size_ = 0;
};

}  // namespace la
