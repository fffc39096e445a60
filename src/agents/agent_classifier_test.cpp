/*
 * Runs the classifier over the lists the program is built with, and then checks those lists
 * themselves. One table of agents pins the expected pattern and families as text. A second test
 * keeps views from early answers while thousands of other agents are classified, then compares
 * addresses. The last compiles each expression on its own, because the classifier passes over one
 * that RE2 rejects without reporting it.
 */
#include "agents/agent_classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/agent_rules.h"
#include "re2/re2.h"

namespace la::agents {
namespace {

// The expected bot is the pattern's text as it stands in the list, not the part of the agent it
// matched: `Googlebot\/` keeps its backslash.
struct AgentCase {
  // Holds its own length, since one case has a zero byte in the middle and expects "Linux" to be
  // found after it.
  std::string agent;
  std::string bot;  // empty: a person's agent
  std::string browser;
  std::string system;
};

TEST(AgentClassifierTest, ClassifiesRealAgents) {
  const std::vector<AgentCase> cases = {
      {"Mozilla/5.0 (compatible; Googlebot/2.1; "
       "+http://www.google.com/bot.html)",
       R"(Googlebot\/)", "Googlebot", "Other"},
      {"Mozilla/5.0 (compatible; bingbot/2.0; "
       "+http://www.bing.com/bingbot.htm)",
       "bingbot", "bingbot", "Other"},
      {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
       "Ahrefs(Bot|SiteAudit)", "AhrefsBot", "Other"},
      {"Mozilla/5.0 (compatible; Baiduspider/2.0; "
       "+http://www.baidu.com/search/spider.html)",
       "Baiduspider", "Baiduspider", "Other"},
      {"Mozilla/5.0 (compatible; archive.org_bot "
       "+http://archive.org/details/archive.org_bot)",
       R"(archive\.org_bot)", "archive.org_bot", "Other"},
      // Two patterns match: the one earlier in the list names the bot.
      {"Mozilla/5.0 (compatible; archive.org_bot/heritrix-1.15.4 "
       "+http://www.archive.org)",
       "heritrix", "archive.org_bot", "Other"},
      {"Mozilla/5.0 (compatible; Mail.RU_Bot/2.0; +http://go.mail.ru/",
       R"(Mail\.RU_Bot)", "Mail.RU_Bot", "Other"},
      // The search is case-sensitive.
      {"Mozilla/5.0 (compatible; BINGBOT/2.0)", "", "Other", "Other"},
      {"curl/7.88.1", "^curl", "curl", "Other"},
      {"Wget/1.21.3", "[wW]get", "Wget", "Other"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
       "like Gecko) Chrome/120.0.0.0 Safari/537.36",
       "", "Chrome", "Windows"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 "
       "Firefox/121.0",
       "", "Firefox", "Linux"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) "
       "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 "
       "Mobile/15E148 Safari/604.1",
       "", "Mobile Safari", "iOS"},
      {"Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, "
       "like Gecko) Chrome/116.0.0.0 Mobile Safari/537.36",
       "", "Chrome Mobile", "Android"},
      // A replacement with the first group in it.
      {"Mozilla/5.0 (Windows; Windows NT 5.1; rv:2.0b3pre) Gecko/20100727 "
       "Minefield/4.0.1pre",
       "", "Firefox (Minefield)", "Windows"},
      {"", "", "Other", "Other"},
      {"-", "", "Other", "Other"},
      {R"("><script>alert('x')</script><a href="javascript:x">)", "", "Other",
       "Other"},
      // Bytes that are not UTF-8 do not stop the rest from matching.
      {"Mozilla/5.0 \xff\xfe\x80 (X11; Linux x86_64; rv:121.0) "
       "Gecko/20100101 Firefox/121.0",
       "", "Firefox", "Linux"},
      {std::string("Wget/1.0\0(X11; Linux x86_64)", 29), "[wW]get", "Wget",
       "Linux"},
  };
  // Shared by all cases, so later ones run with the cache and family names that earlier ones left.
  AgentClassifier classifier;
  for (const AgentCase& c : cases) {
    // The expectations below are the same lines for each case; the trace tells which agent failed.
    SCOPED_TRACE(c.agent);
    const AgentClass result = classifier.Classify(c.agent);
    EXPECT_EQ(result.bot, c.bot);
    EXPECT_EQ(result.browser, c.browser);
    EXPECT_EQ(result.system, c.system);
  }
}

TEST(AgentClassifierTest, SecondClassifyReturnsTheSameTexts) {
  AgentClassifier classifier;
  const std::string firefox =
      "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";
  const std::string bot = "Mozilla/5.0 (compatible; bingbot/2.0)";
  // These results hold views, not copies, so they depend on the classifier's storage staying in
  // place.
  const AgentClass first = classifier.Classify(firefox);
  const AgentClass first_bot = classifier.Classify(bot);
  // Many other agents in between: the texts kept must not move as the
  // cache and the family names grow.
  for (int i = 0; i < 5000; ++i) {
    // The number makes each agent a new cache key, so each call adds an entry and the map must
    // rehash on the way.
    classifier.Classify("Mozilla/5.0 (X11; Linux x86_64) Firefox/" +
                        std::to_string(i) + " Family" + std::to_string(i) +
                        "/1.0");
  }
  // Passes a fresh copy of the string: the cached answer must be found by content, not by address.
  const AgentClass again = classifier.Classify(std::string(firefox));
  // Compares pointers, because a second copy of the same family name would pass a comparison of
  // text.
  EXPECT_EQ(again.browser.data(), first.browser.data());
  EXPECT_EQ(again.system.data(), first.system.data());
  EXPECT_EQ(first.browser, "Firefox");
  // The bot's text points into the static pattern list rather than the classifier's own storage.
  EXPECT_EQ(classifier.Classify(bot).bot.data(), first_bot.bot.data());
  EXPECT_EQ(first_bot.bot, "bingbot");
}

TEST(AgentClassifierTest, EveryPatternAndRuleCompiles) {
  std::vector<std::string> rejected;
  for (const char* pattern : CrawlerPatterns()) {
    // Compiles the pattern as written, with the options the classifier uses, not its loosened
    // form.
    RE2 regex(pattern, PatternOptions());
    if (!regex.ok()) rejected.push_back(pattern + (": " + regex.error()));
  }
  for (auto rules : {BrowserRules(), SystemRules()}) {
    for (const AgentRule& rule : rules) {
      // RuleRegex adds the case flag, so this is the expression the classifier really compiles.
      RE2 regex(RuleRegex(rule), PatternOptions());
      if (!regex.ok()) rejected.push_back(rule.regex + (": " + regex.error()));
    }
  }
  // Rejected expressions are gathered first, so one run lists them all with RE2's reasons.
  EXPECT_EQ(rejected.size(), 0u) << ::testing::PrintToString(rejected);
  // The lists as the generator wrote them, not cut short.
  EXPECT_EQ(CrawlerPatterns().size(), 1500u);
  EXPECT_EQ(BrowserRules().size(), 350u);
  EXPECT_EQ(SystemRules().size(), 197u);
}

}  // namespace
}  // namespace la::agents
