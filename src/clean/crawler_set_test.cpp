#include "clean/crawler_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "clean/identity_matcher.h"
#include "testing/screen_model.h"

namespace la {
namespace {

// What the clean stores, the naive way: an identity is kept unless a kept
// one occurs in it as a whole word.
std::vector<std::string> NaiveStored(const std::vector<std::string>& found) {
  std::vector<std::string> stored;
  for (const std::string& identity : found) {
    bool covered = false;
    for (const std::string& s : stored) covered |= ContainsWord(identity, s);
    if (!covered) stored.push_back(identity);
  }
  return stored;
}

std::vector<std::string> Stored(const std::vector<std::string>& found) {
  ScreenModel screen;
  ProgramState state(screen);
  ClearCrawlers(state);
  for (const std::string& identity : found) {
    if (!CrawlerCovered(state, identity)) StoreCrawler(state, identity);
  }
  return {state.TextTable.begin() + 1,
          state.TextTable.begin() + 1 + state.TextTableCount};
}

TEST(CrawlerSet, KeepsWhatTheNaiveRuleKeeps) {
  struct Case {
    const char* name;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"shorter first", {"192.0.2.1", "192.0.2.10", "a.192.0.2.1"}},
      {"longer first", {"a.192.0.2.1", "192.0.2.1", "192.0.2.10"}},
      {"a word at either end",
       {"bot.example", "pc7.bot.example", "bot.example.net", "abot.example"}},
      {"the same again", {"x-1", "x-1", "x-1"}},
      {"a stored word that is not a whole word here",
       {"a.b", "a.bc", "ca.b", "-a.b-"}},
      {"bytes that join no word", {"..", "...", ".", "...."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Stored(c.found), NaiveStored(c.found));
  }
}

TEST(CrawlerSet, RandomIdentitiesFromFewBytes) {
  // Few distinct bytes, half of which join words: many stretches are whole
  // words, and many identities cover others.
  std::mt19937 random(5);
  const std::string bytes = "ab1.-";
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> found;
    for (int i = 0; i < 400; ++i) {
      std::string identity(1 + random() % 12, ' ');
      for (char& c : identity) c = bytes[random() % bytes.size()];
      found.push_back(identity);
    }
    ASSERT_EQ(Stored(found), NaiveStored(found)) << "round " << round;
  }
}

TEST(CrawlerSet, LongIdentityOfManyWords) {
  // Stored lengths from 1 to 300 and a new identity of many short words:
  // found by whichever way the test goes for each start.
  std::vector<std::string> found;
  for (int length = 1; length <= 300; ++length) {
    found.push_back(std::string(static_cast<size_t>(length), 'q'));
  }
  std::string words;
  for (int i = 0; i < 2000; ++i) words += "x.";
  found.push_back(words);
  found.push_back(words + "qqq");
  found.push_back(words + "zqq");
  EXPECT_EQ(Stored(found), NaiveStored(found));
}

}  // namespace
}  // namespace la
