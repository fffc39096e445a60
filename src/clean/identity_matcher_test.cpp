#include "clean/identity_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace la {
namespace {

// The reference: every identity tried on its own.
bool NaiveLineHasIdentity(std::string_view line,
                          const std::vector<std::string>& identities) {
  return std::any_of(
      identities.begin(), identities.end(),
      [&](const std::string& id) { return ContainsWord(line, id); });
}

std::vector<std::string_view> Views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Feeds `line` in pieces of random length, as the copy pass does with a line
// that crosses its reads: `known` is clipped to Longest() bytes back.
bool FeedInPieces(const IdentityMatcher& matcher, std::string_view line,
                  std::mt19937& random) {
  IdentityMatcher::Cursor cursor = matcher.LineStart();
  size_t from = 0;
  while (from < line.size()) {
    std::uniform_int_distribution<size_t> piece(1, 7);
    const size_t to = std::min(line.size(), from + piece(random));
    const size_t known =
        from > matcher.Longest() ? from - matcher.Longest() : size_t{0};
    if (matcher.Feed(cursor, line.data() + known, line.data() + from,
                     line.data() + to, to == line.size())) {
      return true;
    }
    from = to;
  }
  return false;
}

TEST(ContainsWord, CountsOnlyWholeWords) {
  struct Case {
    std::string_view text, word;
    bool found;
  };
  const Case cases[] = {
      {"192.0.2.1 - - [x]", "192.0.2.1", true},
      {"192.0.2.10 - - [x]", "192.0.2.1", false},
      {"192.0.2.100 - - [x]", "192.0.2.1", false},
      {"a \"http://192.0.2.1/\"", "192.0.2.1", true},
      {"x192.0.2.1 ", "192.0.2.1", false},
      {"anon-203-0-113-0.isp.example - -", "isp.example", true},
      {"anon-1.myisp.example - -", "isp.example", false},
      {"isp.examples", "isp.example", false},
      {"isp.example_x", "isp.example", true},  // "_" does not join a word
      {"10.1 then 10.1", "10.1", true},
      {"10.12 then 10.1", "10.1", true},  // a later occurrence counts
      {"B\xe9"
       "bot",
       "bot", true},  // bytes above 127 are no letters
      {"anything", "", false},
      {"", "bot", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.word));
    EXPECT_EQ(ContainsWord(c.text, c.word), c.found);
  }
}

TEST(IdentityMatcher, FindsWholeWordIdentitiesAnywhereInTheLine) {
  const std::vector<std::string> ids = {"pc7.bot.example", "192.0.2.1",
                                        "isp.example"};
  const IdentityMatcher matcher(Views(ids));
  struct Case {
    std::string_view line;
    bool found;
  };
  const Case cases[] = {
      {"pc7.bot.example - - [1] \"GET /robots.txt\"\r\n", true},
      {"192.0.2.10 - - [1] \"GET /\"\n", false},
      {"192.0.2.100 - - [1] \"GET /\"\n", false},
      {"198.51.100.7 - - \"GET /\" \"http://192.0.2.1/\"\n", true},
      {"anon-203-0-113-0.isp.example - - \"GET /\"\n", true},
      {"x.pc7.bot.examples - -\n", false},
      {"192.0.2.1\n", true},
      {"192.0.2.1", true},
      {"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(matcher.LineHasIdentity(c.line), c.found);
  }
}

// Random identities and lines over a small alphabet, so that identities
// overlap, nest and share prefixes and suffixes; the matcher must agree with
// the naive search whole, fed in pieces, and with few or no dense rows.
TEST(IdentityMatcher, AgreesWithTheNaiveSearchOnRandomCases) {
  std::mt19937 random(20261213);
  const std::string alphabet = "ab1.-\n\xff";
  auto random_text = [&](size_t min_length, size_t max_length) {
    std::uniform_int_distribution<size_t> length(min_length, max_length);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> ids;
    std::uniform_int_distribution<int> count(1, 12);
    for (int i = count(random); i > 0; --i) ids.push_back(random_text(0, 5));
    const size_t dense_entries[] = {IdentityMatcher::kDenseEntries, 8, 0};
    for (size_t dense : dense_entries) {
      const IdentityMatcher matcher(Views(ids), dense);
      for (int line_round = 0; line_round < 20; ++line_round) {
        std::string line = random_text(0, 150);
        if (line_round % 2 == 0) line += '\n';
        const bool expected = NaiveLineHasIdentity(line, ids);
        SCOPED_TRACE(testing::PrintToString(ids) + " in " +
                     testing::PrintToString(line) + " dense " +
                     std::to_string(dense));
        ASSERT_EQ(matcher.LineHasIdentity(line), expected);
        ASSERT_EQ(FeedInPieces(matcher, line, random), expected);
      }
    }
  }
}

}  // namespace
}  // namespace la
