// Internal to the handed records: figures::HashText of a record's client,
// made as the records are kept, once for each record. The same function,
// but for the last bytes of a text: HashText copies them into a word with
// the library's memcpy and reads the word back, which the processor cannot
// forward from the copy's small stores, so each record waits on it; here
// they are loaded as words that overlap the bytes before them, or halves
// of words, with no store at all. client_hash_test.cpp checks that both
// give the same for every size.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace la::scanner_internal {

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

// figures::HashText(bytes).
inline uint64_t HashTextOfClient(std::string_view bytes) {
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
      word = ShortTail(data, n);
    }
    other = (other ^ word) * kOtherMultiplier;
  }
  hash ^= (other << 31 | other >> 33) * kMultiplier;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace la::scanner_internal
