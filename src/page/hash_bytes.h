// The hash the page's tables find texts by: 64 bits of a text's bytes,
// taken eight at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace la {

// A 64-bit hash of `bytes`, eight at a time, inline: the tally hashes a
// token or two of every record.
inline uint64_t HashBytes(std::string_view bytes, uint64_t seed = 0) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  uint64_t hash = seed ^ (bytes.size() * kMultiplier);
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (i < bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    hash = (hash ^ word) * kMultiplier;
  }
  // The final mix of MurmurHash3, so that every bit of the input reaches the
  // low bits a table takes its index from.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace la
