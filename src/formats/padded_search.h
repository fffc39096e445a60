// Internal to the formats: a search for one byte in a line that has padding
// readable after it, eight bytes at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/log_format.h"

namespace la::formats {

// The first `c` in `line` from `at` on, or npos. Compares eight bytes at a
// time, reading up to seven bytes past the line's end: the fields sought lie
// a few bytes apart, where a call of memchr costs more than the search.
// REQUIRES: kLinePadding bytes readable after the line.
inline size_t FindInPadded(std::string_view line, char c, size_t at) {
  if constexpr (std::endian::native != std::endian::little) {
    return line.find(c, at);
  }
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  for (size_t i = at; i < line.size(); i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, line.data() + i, sizeof word);
    const uint64_t x = word ^ pattern;
    // The lowest high bit set marks the first byte equal to `c`; a borrow
    // may set bits above it only.
    const uint64_t equal = (x - kOnes) & ~x & kHighs;
    if (equal != 0) {
      const size_t found = i + std::countr_zero(equal) / 8;
      return found < line.size() ? found : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace la::formats
