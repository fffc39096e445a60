// The identity matcher's block masks on x86-64: SSE2, which every x86-64
// processor has, for the portable scan, and AVX2 for the best scan on
// processors that have it, built as a function for AVX2 alone. Built only
// for x86-64, and not with LA_PORTABLE; identity_matcher_generic.cpp is the
// twin of the portable scan.
#include <immintrin.h>

#include "clean/identity_matcher.h"
#include "clean/identity_scan.h"

namespace la {
namespace {

using identity_scan::BlockMasks;
using identity_scan::FirstBytes;

// The masks of the portable scan, sixteen bytes at a time.
struct PortableMasks {
  const FirstBytes& firsts;

  BlockMasks operator()(const unsigned char* p) const {
    BlockMasks masks{0, 0};
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      // x is in [0, n] exactly when the unsigned minimum of x and n is x.
      const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
      const __m128i is_digit =
          _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
      const __m128i letter = _mm_sub_epi8(
          _mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
      const __m128i is_letter =
          _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter);
      __m128i first = _mm_setzero_si128();
      if (firsts.digit) first = is_digit;
      if (firsts.letter) first = _mm_or_si128(first, is_letter);
      for (unsigned char b : firsts.others) {
        first = _mm_or_si128(
            first, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(b))));
      }
      const auto word = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)));
      masks.word |= uint64_t{word} << (16 * k);
      masks.first |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(first))}
                     << (16 * k);
    }
    if (firsts.any) masks.first = ~uint64_t{0};
    return masks;
  }
};

// The masks of the best scan, with AVX2, 32 bytes at a time; the first bytes
// are the exact set (or close to it), looked up by their two halves: a byte may
// begin an identity when the groups its low half is in and those its high half
// is in meet.
struct Avx2Masks {
  const unsigned char* low_groups;   // 16 entries
  const unsigned char* high_groups;  // 16 entries

  __attribute__((target("avx2"))) BlockMasks operator()(
      const unsigned char* p) const {
    const __m256i low_table = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(low_groups)));
    const __m256i high_table = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high_groups)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    BlockMasks masks{0, 0};
    for (int k = 0; k < 2; ++k) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      const __m256i digit = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
      const __m256i is_digit =
          _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
      const __m256i letter =
          _mm256_sub_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)),
                          _mm256_set1_epi8('a'));
      const __m256i is_letter = _mm256_cmpeq_epi8(
          _mm256_min_epu8(letter, _mm256_set1_epi8(25)), letter);
      const __m256i groups = _mm256_and_si256(
          _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes, nibble)),
          _mm256_shuffle_epi8(
              high_table,
              _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
      const auto word = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_or_si256(is_digit, is_letter)));
      const auto none = static_cast<uint32_t>(_mm256_movemask_epi8(
          _mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
      masks.word |= uint64_t{word} << (32 * k);
      masks.first |= uint64_t{~none} << (32 * k);
    }
    return masks;
  }
};

}  // namespace

bool IdentityMatcher::CanScanAvx2() { return __builtin_cpu_supports("avx2"); }

__attribute__((target("avx2"))) bool IdentityMatcher::ScanAvx2(
    const unsigned char* p, const unsigned char* end, bool word_before,
    const Window& window) const {
  return ScanWith(Avx2Masks{low_groups_, high_groups_}, p, end, word_before,
                  window);
}

bool IdentityMatcher::Scan(const unsigned char* p, const unsigned char* end,
                           bool word_before, const Window& window) const {
  if (avx2_) return ScanAvx2(p, end, word_before, window);
  const FirstBytes firsts{digit_first_, letter_first_, any_first_,
                          other_firsts_};
  return ScanWith(PortableMasks{firsts}, p, end, word_before, window);
}

}  // namespace la
