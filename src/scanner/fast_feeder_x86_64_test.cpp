#include "scanner/fast_feeder_x86_64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace la::scanner_internal {
namespace {

// A mask of the head as its 128 bits, byte 0 first, so that a difference shows
// where.
std::string Bits(WindowMask mask) {
  std::string bits;
  for (int i = 0; i < kHeadWindowBytes; ++i) {
    bits += ((mask >> i) & 1) != 0 ? '1' : '0';
  }
  return bits;
}

// The masks of `window`, one byte at a time.
HeadMasks MasksByByte(std::string_view window) {
  HeadMasks m{};
  const auto bit = [](int i) { return static_cast<WindowMask>(1) << i; };
  for (int i = 0; i < kHeadWindowBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(window[i]);
    const bool last = i == kHeadWindowBytes - 1;
    if (c == ' ' || last) m.space |= bit(i);
    if (c == '[' || last) m.open |= bit(i);
    if (c == ']' || last) m.close |= bit(i);
    if (c == '/' || last) m.slash |= bit(i);
    if (c == '.' || (c == 'r' && (last || window[i + 1] == 'o'))) {
      m.dot_or_ro |= bit(i);
    }
    if (c > '9') m.above_nine |= bit(i);
    if (c == '-') m.dash |= bit(i);
  }
  for (int i = 0; i < kLineWindowBytes; ++i) {
    if (window[i] == '\n') m.line_feed[i / 64] |= uint64_t{1} << (i % 64);
  }
  return m;
}

// The scan gives the masks that looking at each byte gives, for windows of
// the bytes the masks tell apart and their neighbours (':' just above '9',
// bytes from 128 up, which a signed comparison gets wrong).
TEST(ScanHead, GivesTheMasksOfTheBytes) {
  if (!CanScanHead()) GTEST_SKIP() << "the processor lacks AVX-512 (BW)";
  const std::string_view bytes(" []/.ro-9:0aAz\n\x7f\x80\xff", 18);
  std::mt19937 random(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::string window(kLineWindowBytes, ' ');
    for (char& c : window) c = bytes[random() % bytes.size()];
    SCOPED_TRACE("round " + std::to_string(round));
    const HeadMasks expected = MasksByByte(window);
    const HeadMasks got = ScanHead(window.data());
    ASSERT_EQ(Bits(got.space), Bits(expected.space));
    ASSERT_EQ(Bits(got.open), Bits(expected.open));
    ASSERT_EQ(Bits(got.close), Bits(expected.close));
    ASSERT_EQ(Bits(got.slash), Bits(expected.slash));
    ASSERT_EQ(Bits(got.dot_or_ro), Bits(expected.dot_or_ro));
    ASSERT_EQ(Bits(got.above_nine), Bits(expected.above_nine));
    ASSERT_EQ(Bits(got.dash), Bits(expected.dash));
    for (int w = 0; w < kLineWindowWords; ++w) {
      ASSERT_EQ(got.line_feed[w], expected.line_feed[w]) << "word " << w;
    }
  }
}

}  // namespace
}  // namespace la::scanner_internal
