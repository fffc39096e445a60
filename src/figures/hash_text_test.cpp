#include "figures/hash_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace la::figures {
namespace {

// The hash as it reads plainly: the last bytes copied into a zeroed word.
uint64_t PlainHashText(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  constexpr uint64_t kOtherMultiplier = 0xC2B2AE3D27D4EB4Fu;
  uint64_t hash = bytes.size() * kMultiplier;
  uint64_t other = bytes.size() ^ kOtherMultiplier;
  size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    uint64_t word, other_word;
    std::memcpy(&word, bytes.data() + i, 8);
    std::memcpy(&other_word, bytes.data() + i + 8, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    other = (other ^ other_word) * kOtherMultiplier;
    other ^= other >> 29;
  }
  if (i + 8 <= bytes.size()) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    i += 8;
  }
  if (i < bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    other = (other ^ word) * kOtherMultiplier;
  }
  hash ^= (other << 31 | other >> 33) * kMultiplier;
  return MixBits(hash);
}

// The last bytes are loaded differently by size: each size, with every
// byte value (high bytes included), must give the plain form's hash.
TEST(HashText, IsThePlainFormForEverySize) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t size = 0; size <= 70; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::string text(size, '\0');
      for (char& c : text) c = static_cast<char>(byte(random));
      ASSERT_EQ(HashText(text), PlainHashText(text)) << "size " << size;
    }
  }
  EXPECT_EQ(HashText("10.0.0.1"), PlainHashText("10.0.0.1"));
  EXPECT_EQ(HashText("ws17.office.example.co.uk"),
            PlainHashText("ws17.office.example.co.uk"));
}

}  // namespace
}  // namespace la::figures
