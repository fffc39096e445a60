// The plain rule the classifier must agree with, for its tests and fuzz
// target: for each list, the first expression in list order that occurs in
// the agent, each compiled on its own and matched with all its groups.
// Slow (every expression is tried), and kept apart from the program.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_rules.h"
#include "re2/re2.h"

namespace la::agents {

class PlainFirstMatch {
 public:
  PlainFirstMatch() {
    for (const char* pattern : CrawlerPatterns()) {
      crawlers_.push_back(std::make_unique<RE2>(pattern, PatternOptions()));
    }
    for (const AgentRule& rule : BrowserRules()) {
      browsers_.push_back(
          std::make_unique<RE2>(RuleRegex(rule), PatternOptions()));
    }
    for (const AgentRule& rule : SystemRules()) {
      systems_.push_back(
          std::make_unique<RE2>(RuleRegex(rule), PatternOptions()));
    }
  }

  // The first crawler pattern that occurs in `agent`; empty when none does.
  std::string Bot(std::string_view agent) const {
    for (size_t i = 0; i < crawlers_.size(); ++i) {
      if (RE2::PartialMatch(agent, *crawlers_[i])) return CrawlerPatterns()[i];
    }
    return "";
  }

  std::string Browser(std::string_view agent) const {
    return Family(browsers_, BrowserRules(), agent);
  }

  std::string System(std::string_view agent) const {
    return Family(systems_, SystemRules(), agent);
  }

 private:
  // The family the first rule of `rules` that occurs in `agent` names.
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

  std::vector<std::unique_ptr<RE2>> crawlers_;
  std::vector<std::unique_ptr<RE2>> browsers_;
  std::vector<std::unique_ptr<RE2>> systems_;
};

}  // namespace la::agents
