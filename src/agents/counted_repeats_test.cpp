#include "agents/counted_repeats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace la::agents {
namespace {

struct CountedCase {
  std::string regex;
  std::string form;  // empty: none that can be counted
  std::vector<int> groups;
  std::vector<CountedRepeats::Repeat> repeats;
};

TEST(CountedLooserForm, WrapsEachLoosenedRepeatInAGroupOfItsOwn) {
  const std::vector<CountedCase> cases = {
      {R"((iPod|iPhone).{1,200}Version/(\d+))",
       R"((iPod|iPhone)(.+)Version/(\d+))",
       {1, 3},
       {{2, 1, 200}}},
      // A repeat inside a group: its group comes after the group's.
      {R"(^(.{0,200})-iPad\/(\d+))",
       R"(^((.*))-iPad\/(\d+))",
       {1, 3},
       {{2, 0, 200}}},
      {R"(a\d{3,}b[a-z]{2}?)",
       R"(a(\d+)b([a-z]+?))",
       {},
       {{1, 3, SIZE_MAX}, {2, 2, 2}}},
      // Braces that are not a repeat stay; flags are no group.
      {R"((?i)a{,3}(?:b{1,2}|c))", R"((?i)a{,3}(?:(b+)|c))", {}, {{1, 1, 2}}},
      // Nothing to count.
      {"abc(d)", "", {}, {}},
      // A group repeated a bounded number of times, or a bounded repeat
      // in a group that is repeated: the counts would not tell.
      {"(ab){2}", "", {}, {}},
      {"(?:a{2}b)+", "", {}, {}},
      {R"(\Qa{2}\E)", "", {}, {}},
      {"\xc3\xa9{2}", "", {}, {}},
      {"(?P<name>a{2})", "", {}, {}},
  };
  for (const CountedCase& c : cases) {
    SCOPED_TRACE(c.regex);
    const CountedRepeats counted = CountedLooserForm(c.regex);
    EXPECT_EQ(counted.regex, c.form);
    if (c.form.empty()) continue;
    EXPECT_EQ(counted.groups, c.groups);
    ASSERT_EQ(counted.repeats.size(), c.repeats.size());
    for (size_t i = 0; i < c.repeats.size(); ++i) {
      EXPECT_EQ(counted.repeats[i].group, c.repeats[i].group);
      EXPECT_EQ(counted.repeats[i].low, c.repeats[i].low);
      EXPECT_EQ(counted.repeats[i].high, c.repeats[i].high);
    }
  }
}

}  // namespace
}  // namespace la::agents
