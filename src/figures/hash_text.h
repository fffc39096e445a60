// The hash the figures' tables and the shards take texts and numbers by.
// A text's last bytes are loaded as words that overlap the bytes before
// them, or as halves of words, never copied into a word through memory: the
// processor cannot forward such a copy's small stores to the load that
// follows, and every text would wait on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace la::figures {

// MurmurHash3's final mix: every bit of `number` reaches the low bits that a
// table takes its slot from.
inline uint64_t MixBits(uint64_t number) {
  number ^= number >> 33;
  number *= 0xFF51AFD7ED558CCDu;
  number ^= number >> 33;
  number *= 0xC4CEB9FE1A85EC53u;
  number ^= number >> 33;
  return number;
}

namespace hash_text_internal {

// The `n` bytes at `p` as a little-endian word, zero above them.
// REQUIRES: 0 < n < 8.
inline uint64_t ShortTail(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return static_cast<uint64_t>(low) | static_cast<uint64_t>(high)
                                            << (8 * (n - 4));
  }
  const auto byte = [p](size_t i) {
    return static_cast<uint64_t>(static_cast<unsigned char>(p[i]));
  };
  return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

}  // namespace hash_text_internal

// A 64-bit hash of `bytes`, sixteen bytes at a time in two lanes, so that a
// long text (an agent) waits on half as many multiplications in a row.
inline uint64_t HashText(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  constexpr uint64_t kOtherMultiplier = 0xC2B2AE3D27D4EB4Fu;
  const char* const data = bytes.data();
  const size_t size = bytes.size();
  uint64_t hash = size * kMultiplier;
  uint64_t other = size ^ kOtherMultiplier;
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    uint64_t word, other_word;
    std::memcpy(&word, data + i, 8);
    std::memcpy(&other_word, data + i + 8, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    other = (other ^ other_word) * kOtherMultiplier;
    other ^= other >> 29;
  }
  if (i + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    i += 8;
  }
  if (i < size) {
    const size_t n = size - i;
    uint64_t word;
    if (size >= 8) {
      // The word that ends with the text, its first bytes (already
      // hashed) shifted out.
      std::memcpy(&word, data + size - 8, 8);
      word >>= 8 * (8 - n);
    } else {
      word = hash_text_internal::ShortTail(data, n);
    }
    other = (other ^ word) * kOtherMultiplier;
  }
  hash ^= (other << 31 | other >> 33) * kMultiplier;
  return MixBits(hash);
}

}  // namespace la::figures
