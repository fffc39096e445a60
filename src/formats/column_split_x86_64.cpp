// The split of a W3C line on x86-64: SSE2, which every x86-64 processor has,
// finds the separators sixteen bytes at a time. Built only for x86-64, and
// not with LA_PORTABLE; SplitColumnsPortable is its twin.
#include <emmintrin.h>

#include "formats/column_split.h"

namespace la::formats {
namespace {

struct Sse2Separators {
  static constexpr size_t kStep = 16;
  using Mask = uint32_t;

  static Mask At(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i separators =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
    return static_cast<Mask>(_mm_movemask_epi8(separators));
  }
};

}  // namespace

bool SplitColumns(std::string_view line, const ColumnLayout& layout,
                  std::string_view* values) {
  return column_split_internal::SplitWith<Sse2Separators>(line, layout, values);
}

}  // namespace la::formats
