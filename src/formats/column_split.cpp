#include "formats/column_split.h"

#include <cstring>

namespace la::formats {
namespace {

// Eight bytes at a time in a 64-bit word.
struct WordSeparators {
  static constexpr size_t kStep = 8;
  using Mask = uint64_t;

  static Mask At(const char* p) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
      word = __builtin_bswap64(word);
    }
    // The high bit of each zero byte of `x`, exactly: no carry crosses
    // bytes.
    const auto zero_bytes = [](uint64_t x) {
      return ~(((x & kLow7) + kLow7) | x | kLow7);
    };
    const uint64_t highs =
        zero_bytes(word ^ (kOnes * ' ')) | zero_bytes(word ^ (kOnes * '\t'));
    // The eight high bits gathered into the lowest byte, byte i to bit i.
    return ((highs >> 7) * 0x0102040810204080) >> 56;
  }
};

}  // namespace

bool SplitColumnsPortable(std::string_view line, const ColumnLayout& layout,
                          std::string_view* values) {
  return column_split_internal::SplitWith<WordSeparators>(line, layout, values);
}

}  // namespace la::formats
