// Internal to the scanner: the searched-text bits of a path read by a
// format's reader (SearchedTextBits of path_rules.h), found by looking only
// at the bytes a searched text may start with. On x86-64 those bytes are
// found sixteen at a time with SSE2 (path_bits_x86_64.cpp); the portable
// twin looks at each byte, and stands in for it on every other processor
// and in a portable build (path_bits_generic.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "scanner/path_rules.h"

namespace la::scanner_internal {

// SearchedTextBits(path), with SIMD where the build has it.
unsigned PathBits(std::string_view path);

// SearchedTextBits(path), a byte at a time: the twin of PathBits.
unsigned PathBitsPortable(std::string_view path);

namespace path_bits_internal {

// A text of up to eight bytes as a little-endian word, as memcpy loads it.
constexpr uint64_t WordOf(std::string_view text) {
  uint64_t word = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

inline constexpr size_t kExtensions = std::size(kSearchedExtensions);
struct ExtensionWords {
  uint32_t words[kExtensions];
};
inline constexpr ExtensionWords kExtensionWords = [] {
  ExtensionWords out{};
  for (size_t i = 0; i < kExtensions; ++i) {
    out.words[i] = static_cast<uint32_t>(WordOf(kSearchedExtensions[i].text));
  }
  return out;
}();

// The searched-text bits of the text that starts at byte `i` of the `size`
// bytes at `p`, a '.' or the robots text's first byte: an extension's word
// compared at once.
inline unsigned BitsAt(const char* p, size_t size, size_t i) {
  unsigned bits = 0;
  if (p[i] == '.') {
    if (size - i < sizeof(uint32_t)) return 0;
    uint32_t four;
    std::memcpy(&four, p + i, sizeof four);
    for (size_t e = 0; e < kExtensions; ++e) {
      if (four == kExtensionWords.words[e]) bits |= kSearchedExtensions[e].bit;
    }
  } else if (size - i >= kRobotsText.size() &&
             std::memcmp(p + i, kRobotsText.data(), kRobotsText.size()) == 0) {
    bits |= kRobotsBit;
  }
  return bits;
}

// The bits of the texts that start in bytes [from, size) of the `size`
// bytes at `p`, a byte at a time.
inline unsigned BitsFrom(const char* p, size_t size, size_t from) {
  unsigned bits = 0;
  for (size_t i = from; i < size; ++i) {
    if (p[i] == '.' || p[i] == kRobotsText[0]) bits |= BitsAt(p, size, i);
  }
  return bits;
}

}  // namespace path_bits_internal

}  // namespace la::scanner_internal
