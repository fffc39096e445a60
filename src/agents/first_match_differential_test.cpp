// The classifier against the plain rule it speeds up: for each list, the
// first expression in list order that occurs in the agent, each compiled
// on its own and matched with all its groups. Over the agents of a real
// log, and over agents made from them (a number appended as a visitor's
// own, cut short, a byte taken out, long or not ASCII in the middle), which
// reach other rules, the crawler patterns' edges and the bounds of the
// rules' repeats.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agents/agent_classifier.h"
#include "agents/agent_rules.h"
#include "re2/re2.h"

namespace la::agents {
namespace {

// The expressions of one list, compiled once.
std::vector<std::unique_ptr<RE2>> Compile(
    const std::vector<std::string>& regexes) {
  std::vector<std::unique_ptr<RE2>> compiled;
  for (const std::string& regex : regexes) {
    compiled.push_back(std::make_unique<RE2>(regex, PatternOptions()));
  }
  return compiled;
}

// The class of `agent` by the plain rule.
struct PlainRule {
  PlainRule() {
    crawlers = Compile({CrawlerPatterns().begin(), CrawlerPatterns().end()});
    for (const AgentRule& rule : BrowserRules()) {
      browser_regexes.push_back(RuleRegex(rule));
    }
    for (const AgentRule& rule : SystemRules()) {
      system_regexes.push_back(RuleRegex(rule));
    }
    browsers = Compile(browser_regexes);
    systems = Compile(system_regexes);
  }

  // The family of the first rule of `rules` that occurs in `agent`.
  static std::string Family(const std::vector<std::unique_ptr<RE2>>& compiled,
                            std::span<const AgentRule> rules,
                            std::string_view agent) {
    for (size_t i = 0; i < compiled.size(); ++i) {
      std::array<re2::StringPiece, 10> groups;
      const int wanted =
          std::min(10, compiled[i]->NumberOfCapturingGroups() + 1);
      if (!compiled[i]->Match(agent, 0, agent.size(), RE2::UNANCHORED,
                              groups.data(), wanted)) {
        continue;
      }
      if (rules[i].family_replacement == nullptr) {
        return std::string(groups[1]);
      }
      std::string family;
      const std::string_view replacement = rules[i].family_replacement;
      for (size_t at = 0; at < replacement.size(); ++at) {
        if (replacement[at] == '$' && at + 1 < replacement.size() &&
            replacement[at + 1] >= '1' && replacement[at + 1] <= '9') {
          family += std::string(groups[replacement[++at] - '0']);
        } else {
          family += replacement[at];
        }
      }
      return family;
    }
    return "Other";
  }

  std::string Bot(std::string_view agent) const {
    for (size_t i = 0; i < crawlers.size(); ++i) {
      if (RE2::PartialMatch(agent, *crawlers[i])) return CrawlerPatterns()[i];
    }
    return "";
  }

  std::vector<std::unique_ptr<RE2>> crawlers;
  std::vector<std::string> browser_regexes;
  std::vector<std::string> system_regexes;
  std::vector<std::unique_ptr<RE2>> browsers;
  std::vector<std::unique_ptr<RE2>> systems;
};

// The distinct agents of the combined log at `path` (each line's last
// quoted field), and agents made from them.
std::vector<std::string> Agents(const std::string& path) {
  std::set<std::string> real;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    const size_t close = line.rfind('"');
    if (close == line.npos || close == 0) continue;
    const size_t open = line.rfind('"', close - 1);
    if (open == line.npos) continue;
    real.insert(line.substr(open + 1, close - open - 1));
  }
  std::set<std::string> agents = real;
  int number = 0;
  for (const std::string& agent : real) {
    agents.insert(agent + " " + std::to_string(++number));
    agents.insert(agent.substr(0, agent.size() / 2));
    agents.insert(agent.substr(agent.size() / 3));
    if (agent.size() > 10) {
      std::string less = agent;
      less.erase(agent.size() * 2 / 3, 1);
      agents.insert(less);
    }
    // Longer than the rules' bounded repeats allow between their parts,
    // and with characters of more than one byte between them.
    const size_t middle = agent.find(' ');
    if (middle != agent.npos) {
      agents.insert(std::string(agent).insert(middle, std::string(250, 'x')));
      agents.insert(std::string(agent).insert(middle, std::string(120, 'y')));
      agents.insert(std::string(agent).insert(middle, "\xc3\xa9\xe2\x82\xac"));
      agents.insert(std::string(agent).insert(middle, "\xff"));
    }
  }
  return {agents.begin(), agents.end()};
}

TEST(FirstMatchDifferential, ClassesAreThoseOfThePlainRule) {
  const std::vector<std::string> agents =
      Agents(std::string(LA_SOURCE_DIR) + "/tests/data/elastic-apache.log");
  ASSERT_GT(agents.size(), 2000u);
  const PlainRule plain;
  AgentClassifier cached;
  AgentClassifier once;
  std::set<std::string> browsers;
  std::set<std::string> bots;
  for (const std::string& agent : agents) {
    SCOPED_TRACE(agent);
    const std::string bot = plain.Bot(agent);
    const std::string browser =
        PlainRule::Family(plain.browsers, BrowserRules(), agent);
    const std::string system =
        PlainRule::Family(plain.systems, SystemRules(), agent);
    for (AgentClass result : {cached.Classify(agent), once.ClassifyOnce(agent),
                              cached.Classify(agent)}) {
      ASSERT_EQ(result.bot, bot);
      ASSERT_EQ(result.browser, browser);
      ASSERT_EQ(result.system, system);
    }
    browsers.insert(browser);
    bots.insert(bot);
  }
  // Agents enough of every kind that the comparison reaches many rules.
  EXPECT_GT(browsers.size(), 30u);
  EXPECT_GT(bots.size(), 30u);
}

}  // namespace
}  // namespace la::agents
