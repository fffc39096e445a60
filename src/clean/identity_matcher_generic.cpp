// The identity matcher's block masks where no SIMD scan is built (a
// processor other than x86-64, or a build with LA_PORTABLE): the portable
// scan alone, a byte at a time.
#include "clean/identity_matcher.h"
#include "clean/identity_scan.h"

namespace la {
namespace {

using identity_scan::BlockMasks;
using identity_scan::FirstBytes;
using identity_scan::kWordBytes;

// The masks of the portable scan, a byte at a time.
struct PortableMasks {
  const FirstBytes& firsts;

  BlockMasks operator()(const unsigned char* p) const {
    BlockMasks masks{0, 0};
    for (int i = 0; i < 64; ++i) {
      const unsigned char c = p[i];
      const bool digit = c >= '0' && c <= '9';
      const bool word = kWordBytes[c];
      bool first = firsts.any || (firsts.digit && digit) ||
                   (firsts.letter && word && !digit);
      for (unsigned char b : firsts.others) first = first || c == b;
      masks.word |= uint64_t{word} << i;
      masks.first |= uint64_t{first} << i;
    }
    return masks;
  }
};

}  // namespace

bool IdentityMatcher::CanScanAvx2() { return false; }

bool IdentityMatcher::Scan(const unsigned char* p, const unsigned char* end,
                           bool word_before, const Window& window) const {
  const FirstBytes firsts{digit_first_, letter_first_, any_first_,
                          other_firsts_};
  return ScanWith(PortableMasks{firsts}, p, end, word_before, window);
}

}  // namespace la
