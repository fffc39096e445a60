// The searched-text bits of a path on x86-64: SSE2, which every x86-64
// processor has, finds the bytes a searched text may start with sixteen at a
// time. Built only for x86-64, and not with LA_PORTABLE; PathBitsPortable is
// its twin.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "scanner/path_bits.h"

namespace la::scanner_internal {

unsigned PathBits(std::string_view path) {
  using path_bits_internal::BitsAt;
  unsigned bits = 0;
  const char* const p = path.data();
  const size_t size = path.size();
  size_t i = 0;
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i robots = _mm_set1_epi8(kRobotsText[0]);
  for (; size - i >= 16; i += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    for (uint32_t looks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
             _mm_cmpeq_epi8(bytes, dot), _mm_cmpeq_epi8(bytes, robots))));
         looks != 0; looks &= looks - 1) {
      bits |= BitsAt(p, size, i + std::countr_zero(looks));
    }
  }
  return bits | path_bits_internal::BitsFrom(p, size, i);
}

}  // namespace la::scanner_internal
