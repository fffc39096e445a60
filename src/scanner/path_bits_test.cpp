#include "scanner/path_bits.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "scanner/path_rules.h"

namespace la::scanner_internal {
namespace {

// Both ways give the path rules' bits, for paths up to three SIMD steps
// long made of searched texts, their beginnings and other bytes, so that
// texts start at every place, run across sixteen-byte steps and are cut by
// the path's end.
TEST(PathBitsTest, BothWaysGiveThePathRulesBits) {
  const std::string pieces[] = {".htm", ".txt", ".pdf", "robots", "robot",
                                ".ht",  ".",    "r",    "ro",     "a",
                                "/",    "x.z",  "ip",   ".mp3",   "\x80"};
  std::mt19937 random(20261214);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = random() % 48;
    std::string path;
    while (path.size() < length) {
      path += pieces[random() % std::size(pieces)];
    }
    SCOPED_TRACE(path);
    const unsigned expected = SearchedTextBits(path);
    ASSERT_EQ(PathBits(path), expected);
    ASSERT_EQ(PathBitsPortable(path), expected);
  }
}

}  // namespace
}  // namespace la::scanner_internal
