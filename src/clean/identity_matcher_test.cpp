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

// The search with the best instructions the processor has, and with those
// every processor has.
constexpr IdentityMatcher::Instructions kInstructions[] = {
    IdentityMatcher::Instructions::kBest,
    IdentityMatcher::Instructions::kPortable};

std::vector<std::string_view> Views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Feeds `line` in pieces of `piece` bytes, or of random lengths up to 7
// when `piece` is 0, as the copy pass does with a line that crosses its
// reads: `known` is clipped to Longest() bytes back.
bool FeedInPieces(const IdentityMatcher& matcher, std::string_view line,
                  std::mt19937& random, size_t piece = 0) {
  size_t from = 0;
  while (from < line.size()) {
    std::uniform_int_distribution<size_t> random_piece(1, 7);
    const size_t to = std::min(
        line.size(), from + (piece > 0 ? piece : random_piece(random)));
    const size_t known =
        from > matcher.Longest() ? from - matcher.Longest() : size_t{0};
    if (matcher.Feed(line.data() + known, line.data() + from, line.data() + to,
                     to == line.size())) {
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

// The edges of the search: identities shorter than the bytes its filter
// reads, lines shorter than that, identities that begin or end with a byte
// that joins no word, one identity the start of another, and matches at the
// line's last bytes. Each line is searched whole and fed in pieces of every
// size, so that pieces split each identity everywhere.
TEST(IdentityMatcher, FindsShortNestedAndEdgeIdentities) {
  struct Case {
    std::vector<std::string> ids;
    std::string line;
    bool found;
  };
  const Case cases[] = {
      {{"a"}, "a", true},
      {{"a"}, "ba", false},
      {{"a"}, "b a", true},
      {{"a"}, "b ab", false},
      {{"ab"}, "x.ab", true},
      {{"ab"}, "x.a", false},
      {{"abc"}, "abcd abc\n", true},
      {{"abc"}, "abcd abcd\n", false},
      {{"::1"}, "x ::1 y", true},
      {{"::1"}, "x:::1 y", true},  // ":" joins no word
      {{"::1"}, "x ::12 y", false},
      {{"-x"}, "a -x", true},
      {{"-x"}, "a-x", false},
      {{"-x"}, "a -xb", false},
      {{"x-"}, "x- a", true},
      {{"x-"}, "x-a", false},
      {{"x-"}, "bx-", false},
      {{".example"}, "host .example\n", true},
      {{".example"}, "host.example\n", false},
      {{"1.2.3.4"}, "1.2.3", false},  // the line is shorter than the key
      {{"1.2.3.4"}, "1.2.3.4", true},
      {{"1.2.3.4", "1.2.3.45"}, "1.2.3.456 ", false},
      {{"1.2.3.4", "1.2.3.45"}, "x 1.2.3.45", true},
      {{"1.2.3.45", "1.2.3.4"}, "x 1.2.3.4.", true},
      {{"crawl.example.n", "crawl.example.net"},
       "crawl.example.network",
       false},
      {{"crawl.example.n", "crawl.example.net"}, "crawl.example.net!", true},
      {{"crawl.example.n", "crawl.example.net"}, "crawl.example.n/", true},
      {{"crawl.example.net", "crawl"}, "crawl.example.nets", true},
      {{"crawl.example.net", "crawl"}, "crawls.example.net", false},
      {{"b", "bot.example"}, "a-bot.example2", false},
      {{"b", "bot.example"}, "a-bot.example!", true},
      {{"b", "bot.example"}, "a-bot.b", true},
      {{"b", "bot.example"}, "abot.example", false},
      {{"spider.example.com"}, std::string("x spider.example.com\0", 21), true},
      {{"spider.example.com"}, "x spider.example.co", false},
      {{std::string(70, 'z')}, "a " + std::string(70, 'z'), true},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    for (const auto instructions : kInstructions) {
      const IdentityMatcher matcher(Views(c.ids), instructions);
      SCOPED_TRACE(testing::PrintToString(c.ids) + " in " +
                   testing::PrintToString(c.line));
      EXPECT_EQ(matcher.LineHasIdentity(c.line), c.found);
      for (size_t piece = 1; piece <= c.line.size(); ++piece) {
        EXPECT_EQ(FeedInPieces(matcher, c.line, random, piece), c.found)
            << "pieces of " << piece;
      }
    }
  }
}

// Identities that begin with bytes of every high half, each with another
// low half: more sets of first bytes than the scan keeps apart, and a first
// byte of 0, which the scan also pads lines with.
TEST(IdentityMatcher, FindsIdentitiesWhateverByteTheyBeginWith) {
  std::vector<std::string> ids;
  for (int high = 0; high < 16; ++high) {
    ids.push_back(std::string(1, static_cast<char>(high * 16 + high * 7 % 16)) +
                  "id");
  }
  for (const auto instructions : kInstructions) {
    const IdentityMatcher matcher(Views(ids), instructions);
    for (const std::string& id : ids) {
      SCOPED_TRACE(testing::PrintToString(id));
      EXPECT_TRUE(matcher.LineHasIdentity("x " + id + " y"));
      EXPECT_TRUE(matcher.LineHasIdentity(std::string(100, '-') + id));
      EXPECT_FALSE(matcher.LineHasIdentity("x " + id + "s y"));
    }
    EXPECT_FALSE(matcher.LineHasIdentity(std::string("x \x0fid y")));
    EXPECT_FALSE(matcher.LineHasIdentity(std::string(3, '\0')));
  }
}

// Random identities and lines over a small alphabet, so that identities
// overlap, nest and share prefixes and suffixes; the matcher must agree with
// the naive search whole and fed in pieces. Some lines are long, so that the
// search runs through whole blocks and not only the padded rest.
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
  for (int round = 0; round < 1200; ++round) {
    std::vector<std::string> ids;
    std::uniform_int_distribution<int> count(1, 12);
    // Some rounds have long identities only, so that a filter reads 8 bytes.
    const size_t shortest = round % 3 == 0 ? 8 : 0;
    for (int i = count(random); i > 0; --i) {
      ids.push_back(random_text(shortest, shortest + 5 + round % 4 * 20));
    }
    const IdentityMatcher matcher(Views(ids), kInstructions[round % 2]);
    for (int line_round = 0; line_round < 20; ++line_round) {
      std::string line = random_text(0, line_round % 4 == 0 ? 400 : 150);
      if (line_round % 3 != 2) {
        // An identity planted in the line, at times with a byte changed.
        std::string planted = ids[random() % ids.size()];
        if (line_round % 3 == 1 && !planted.empty()) {
          planted[random() % planted.size()] = alphabet[random() % 7];
        }
        line.insert(random() % (line.size() + 1), planted);
      }
      if (line_round % 2 == 0) line += '\n';
      const bool expected = NaiveLineHasIdentity(line, ids);
      SCOPED_TRACE(testing::PrintToString(ids) + " in " +
                   testing::PrintToString(line));
      ASSERT_EQ(matcher.LineHasIdentity(line), expected);
      ASSERT_EQ(FeedInPieces(matcher, line, random), expected);
    }
  }
}

}  // namespace
}  // namespace la
