// Internal to the identity matcher: its scan of a line for the places an
// identity may start, a block of 64 bytes at a time, with the masks of a
// block made by the platform's files. On x86-64, SSE2 makes them for the
// portable scan and AVX2, on processors that have it, for the best one
// (identity_matcher_x86_64.cpp); elsewhere, and in a portable build, the
// portable scan looks at each byte (identity_matcher_generic.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "clean/identity_matcher.h"

namespace la {
namespace identity_scan {

// Bytes that join a word, as a table.
inline constexpr auto kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = IsWordByte(c);
  return table;
}();

// Per block of 64 bytes, bit i for byte i: the bytes that join a word, and
// those that may begin an identity.
struct BlockMasks {
  uint64_t word;
  uint64_t first;
};

// Which bytes may begin an identity, as the portable block scan tests them:
// a superset of the first bytes.
struct FirstBytes {
  bool digit;
  bool letter;
  bool any;
  const std::vector<unsigned char>& others;
};

}  // namespace identity_scan

// The masks of a block come from `masks_of`, called with the block's first
// byte.
template <class Masks>
[[gnu::always_inline]] inline bool IdentityMatcher::ScanWith(
    const Masks& masks_of, const unsigned char* p, const unsigned char* end,
    bool word_before, const Window& window) const {
  const unsigned char* const start = p;
  // Whole blocks while a start's first 8 bytes are readable in place.
  while (end - p >= 64 + 7) {
    const identity_scan::BlockMasks masks = masks_of(p);
    const uint64_t candidates =
        masks.first & ~(masks.word << 1 | uint64_t{word_before});
    if (candidates != 0 && TryBlockStarts(candidates, p, p, window))
      return true;
    word_before = (masks.word >> 63) != 0;
    p += 64;
  }
  if (p == end) return false;
  if (end - start >= 64 + 7) {
    // The rest but its last 7 bytes as the end of the last whole block
    // that fits, less the starts already tried; those 7 one by one.
    const unsigned char* const last = end - (64 + 7);
    if (end - p > 7) {
      const identity_scan::BlockMasks masks = masks_of(last);
      const uint64_t candidates =
          masks.first & ~(masks.word << 1) & ~uint64_t{0} << (p - last);
      if (candidates != 0 && TryBlockStarts(candidates, last, last, window)) {
        return true;
      }
    }
    for (const unsigned char* s = std::max(p, end - 7); s < end; ++s) {
      if (!identity_scan::kWordBytes[s[-1]] && first_bytes_[*s] &&
          TryStartNearEnd(s, window)) {
        return true;
      }
    }
    return false;
  }
  // A short rest, copied into blocks padded with zeros (which join no word):
  // a filter may look at padding, but Verify reads only the line.
  unsigned char tail[2 * 64 + 8];
  const size_t rest = static_cast<size_t>(end - p);
  std::memcpy(tail, p, rest);
  std::memset(tail + rest, 0, sizeof tail - rest);
  for (size_t at = 0; at < rest; at += 64) {
    const identity_scan::BlockMasks masks = masks_of(tail + at);
    uint64_t candidates =
        masks.first & ~(masks.word << 1 | uint64_t{word_before});
    if (rest - at < 64) candidates &= (uint64_t{1} << (rest - at)) - 1;
    if (candidates != 0 &&
        TryBlockStarts(candidates, tail + at, p + at, window)) {
      return true;
    }
    word_before = (masks.word >> 63) != 0;
  }
  return false;
}

}  // namespace la
