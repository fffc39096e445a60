#include "figures/text_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace la::figures {
namespace {

TEST(TextIds, GivesEachTextOneIdInTheOrderFirstMet) {
  TextIds ids;
  // Enough texts to grow the table many times; texts that share a prefix
  // longer than a word, and the empty text.
  constexpr uint32_t kTexts = 20'000;
  for (uint32_t i = 0; i < kTexts; ++i) {
    ASSERT_EQ(ids.Intern("/a/common/prefix/" + std::to_string(i)), i);
  }
  EXPECT_EQ(ids.Intern(""), kTexts);
  for (uint32_t i = 0; i < kTexts; ++i) {
    ASSERT_EQ(ids.Intern("/a/common/prefix/" + std::to_string(i)), i);
  }
  EXPECT_EQ(ids.Intern(""), kTexts);
  EXPECT_EQ(ids.size(), kTexts + 1);
  EXPECT_EQ(ids.text(123), "/a/common/prefix/123");
}

}  // namespace
}  // namespace la::figures
