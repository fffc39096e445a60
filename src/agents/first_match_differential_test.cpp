// The classifier against the plain rule it speeds up (PlainFirstMatch),
// over the agents of a real log and agents made from them (a number
// appended as a visitor's own, cut short, a byte taken out, long or not
// ASCII in the middle), which reach other rules, the crawler patterns'
// edges and the bounds of the rules' repeats.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "agents/agent_classifier.h"
#include "agents/plain_first_match.h"

namespace la::agents {
namespace {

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
  const PlainFirstMatch plain;
  AgentClassifier cached;
  AgentClassifier once;
  std::set<std::string> browsers;
  std::set<std::string> bots;
  for (const std::string& agent : agents) {
    SCOPED_TRACE(agent);
    const std::string bot = plain.Bot(agent);
    const std::string browser = plain.Browser(agent);
    const std::string system = plain.System(agent);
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
