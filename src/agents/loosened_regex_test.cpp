/*
 * Checks LoosenedRegex against a table of exact texts, then on the built-in crawler, browser and
 * system expressions with a handful of sample agents. The second check goes one way: an agent that
 * the exact expression matches must match the looser one too, while a match of the looser form
 * alone is no failure.
 */
#include "agents/loosened_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/agent_rules.h"
#include "re2/re2.h"

namespace la::agents {
namespace {

TEST(LoosenedRegexTest, UnboundsRepeatsOnly) {
  struct Case {
    std::string regex;
    std::string loosened;
  };
  // In the second row z{00,5} gives z*, as a least count written 00 is still zero, while x{3}
  // gives x+. A "]" directly after "[" or "[^" is a member of the class, so in []{1}]{2} the {1}
  // lies inside the class and stays, and {2} repeats the class.
  const std::vector<Case> cases = {
      {R"(^.{0,200}?(Bot)\d{1,10})", R"(^.*?(Bot)\d+)"},
      {R"(x{3}y{2,}z{00,5})", R"(x+y+z*)"},
      // Braces escaped, in a class, in an escape or not a repeat.
      {R"(\{1,2\}[a{1,2}]\x{41}\p{Greek}a{,3}b{x})",
       R"(\{1,2\}[a{1,2}]\x{41}\p{Greek}a{,3}b{x})"},
      {R"([]{1}]{2}[^]{3}]{4})", R"([]{1}]+[^]{3}]+)"},
      {R"(\Qa{1}\Eb{1})", R"(\Qa{1}\Eb+)"},
      {"a{1", "a{1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoosenedRegex(c.regex), c.loosened) << c.regex;
  }
}

// The looser form of every built-in expression compiles, and matches each
// of a few real agents that the expression matches.
TEST(LoosenedRegexTest, BuiltInLooserFormsCompileAndMatchAsMuch) {
  const std::vector<std::string> agents = {
      "Mozilla/5.0 (compatible; Googlebot/2.1; "
      "+http://www.google.com/bot.html)",
      "Mozilla/5.0 (compatible; archive.org_bot/heritrix-1.15.4 "
      "+http://www.archive.org)",
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
      "like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) "
      "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 "
      "Safari/604.1",
      "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, "
      "like Gecko) Chrome/116.0.0.0 Mobile Safari/537.36",
      "Mozilla/5.0 (compatible; SomeCrawler the Spider 3.1; Linux)",
      "python-requests/2.31.0",
  };
  std::vector<std::string> regexes(CrawlerPatterns().begin(),
                                   CrawlerPatterns().end());
  for (auto rules : {BrowserRules(), SystemRules()}) {
    for (const AgentRule& rule : rules) regexes.push_back(RuleRegex(rule));
  }
  int matched = 0;
  for (const std::string& regex : regexes) {
    const RE2 exact(regex, PatternOptions());
    const RE2 loose(LoosenedRegex(regex), PatternOptions());
    ASSERT_TRUE(loose.ok()) << regex << ": " << loose.error();
    for (const std::string& agent : agents) {
      if (!RE2::PartialMatch(agent, exact)) continue;
      ++matched;
      EXPECT_TRUE(RE2::PartialMatch(agent, loose)) << regex << " on " << agent;
    }
  }
  // Without a single exact match the checks in the loop would not have run, and the test would
  // pass having shown nothing.
  EXPECT_GT(matched, 0);
}

}  // namespace
}  // namespace la::agents
