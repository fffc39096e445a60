// The generated lists, held as static arrays of string literals.
#include "agents/agent_rules.h"

#include <string>

namespace la::agents {
namespace {

// Order counts: the classifier takes the first pattern that occurs and uses its index to fetch the
// text from here.
constexpr const char* kCrawlerPatterns[] = {
#include "agents/crawler_patterns.inc"
};

constexpr AgentRule kBrowserRules[] = {
#include "agents/browser_rules.inc"
};

constexpr AgentRule kSystemRules[] = {
#include "agents/system_rules.inc"
};

}  // namespace

std::span<const char* const> CrawlerPatterns() { return kCrawlerPatterns; }

std::span<const AgentRule> BrowserRules() { return kBrowserRules; }

std::span<const AgentRule> SystemRules() { return kSystemRules; }

RE2::Options PatternOptions() {
  RE2::Options options;
  // A rejected expression then shows only through ok() and error().
  options.set_log_errors(false);
  return options;
}

std::string RuleRegex(const AgentRule& rule) {
  if (!rule.case_insensitive) return rule.regex;
  // The prefix opens no capturing group, so $1 still means the rule's own first group.
  return std::string("(?i)") + rule.regex;
}

}  // namespace la::agents
