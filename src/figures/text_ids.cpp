#include "figures/text_ids.h"

#include <cstring>

namespace la::figures {

uint64_t HashText(std::string_view bytes) {
  // Two lanes of eight bytes each take every other word, so that a long
  // text (an agent) waits on half as many multiplications in a row.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  constexpr uint64_t kOtherMultiplier = 0xC2B2AE3D27D4EB4Fu;
  uint64_t hash = bytes.size() * kMultiplier;
  uint64_t other = bytes.size() ^ kOtherMultiplier;
  size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    uint64_t word, other_word;
    std::memcpy(&word, bytes.data() + i, 8);
    std::memcpy(&other_word, bytes.data() + i + 8, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    other = (other ^ other_word) * kOtherMultiplier;
    other ^= other >> 29;
  }
  if (i + 8 <= bytes.size()) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    i += 8;
  }
  if (i < bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    other = (other ^ word) * kOtherMultiplier;
  }
  hash ^= (other << 31 | other >> 33) * kMultiplier;
  // A final mix, so that every bit of the text reaches the low bits a table
  // takes its slot from.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace la::figures
