// The classifier holds three lists of regular expressions (the crawler
// patterns, the browser rules, the operating-system rules), each as one
// RE2::Set of their looser forms that tells in a single pass over an agent
// which expressions of the list may occur in it; those are then tried on
// their own in list order, and the first that occurs decides (and gives
// its groups to a rule's family). The answers are kept by agent, with each
// family name held once, so that an agent is matched only the first time
// it is seen.
#include "agents/agent_classifier.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agents/agent_rules.h"
#include "agents/loosened_regex.h"
#include "re2/re2.h"
#include "re2/set.h"

namespace la::agents {
namespace {

// The family named when no rule matches.
constexpr std::string_view kOther = "Other";

// The memory each list's set may use for its compiled form and its
// matching automaton; the automaton is built as agents need its states.
constexpr int64_t kSetMemory = int64_t{64} << 20;

// One list of expressions, searched for the first (in list order) that
// occurs in a text.
class FirstMatch {
 public:
  // Prepares the search of `regexes`. RE2 accepts every expression of the
  // lists the program is built with; one it rejected would match nothing.
  explicit FirstMatch(std::vector<std::string> regexes)
      : regexes_(std::move(regexes)),
        compiled_(regexes_.size()),
        set_(SetOptions(), RE2::UNANCHORED) {
    for (size_t i = 0; i < regexes_.size(); ++i) {
      if (set_.Add(LoosenedRegex(regexes_[i]), nullptr) >= 0 ||
          set_.Add(regexes_[i], nullptr) >= 0) {
        in_set_.push_back(i);
      }
    }
    set_compiled_ = set_.Compile();
  }

  // The index in the list of the first expression that occurs in `text`,
  // or -1 when none does. When it is found, `groups` holds as many of its
  // groups as it has room for (the whole match first, then $1, $2, ...;
  // empty for a group that took no part).
  int Find(std::string_view text, std::span<re2::StringPiece> groups = {}) {
    candidates_.clear();
    RE2::Set::ErrorInfo error{};
    if (set_compiled_ && (set_.Match(text, &candidates_, &error) ||
                          error.kind == RE2::Set::kNoError)) {
      std::sort(candidates_.begin(), candidates_.end());
      for (int candidate : candidates_) {
        const size_t index = in_set_[candidate];
        if (MatchAlone(index, text, groups)) return static_cast<int>(index);
      }
      return -1;
    }
    // The set's automaton outgrew its memory on this text: each
    // expression in turn.
    for (size_t index = 0; index < regexes_.size(); ++index) {
      if (MatchAlone(index, text, groups)) return static_cast<int>(index);
    }
    return -1;
  }

 private:
  // The set's options: room for the states of the automaton that many
  // distinct agents need.
  static RE2::Options SetOptions() {
    RE2::Options options = PatternOptions();
    options.set_max_mem(kSetMemory);
    return options;
  }

  // True when the expression at `index`, as it stands, occurs in `text`;
  // its groups then fill `groups`.
  bool MatchAlone(size_t index, std::string_view text,
                  std::span<re2::StringPiece> groups) {
    std::unique_ptr<RE2>& regex = compiled_[index];
    if (regex == nullptr) {
      regex = std::make_unique<RE2>(regexes_[index], PatternOptions());
    }
    if (!regex->ok()) return false;
    std::fill(groups.begin(), groups.end(), re2::StringPiece());
    const int wanted = std::min(static_cast<int>(groups.size()),
                                regex->NumberOfCapturingGroups() + 1);
    return regex->Match(text, 0, text.size(), RE2::UNANCHORED, groups.data(),
                        wanted);
  }

  std::vector<std::string> regexes_;
  // Each expression as it stands, compiled when first needed.
  std::vector<std::unique_ptr<RE2>> compiled_;
  // The looser forms, in one set that names the candidates.
  RE2::Set set_;
  bool set_compiled_ = false;
  // The list index of each expression the set holds, in the set's order.
  std::vector<size_t> in_set_;
  // The set's last answer, kept to reuse its memory.
  std::vector<int> candidates_;
};

// The regexes of `rules`, as RE2 compiles them.
std::vector<std::string> RuleRegexes(std::span<const AgentRule> rules) {
  std::vector<std::string> regexes;
  regexes.reserve(rules.size());
  for (const AgentRule& rule : rules) regexes.push_back(RuleRegex(rule));
  return regexes;
}

// Sets `out` to `replacement` with each $1..$9 replaced by that group of the
// match (empty when the group took no part or the regex has no such group).
void Substitute(std::string_view replacement,
                const std::array<re2::StringPiece, 10>& groups,
                std::string& out) {
  out.clear();
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '1' &&
        replacement[i + 1] <= '9') {
      const int group = replacement[i + 1] - '0';
      out.append(groups[group].data(), groups[group].size());
      ++i;
    } else {
      out.push_back(c);
    }
  }
}

// Hashes and compares std::string keys with string_views, so that a lookup
// builds no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

}  // namespace

struct AgentClassifier::Impl {
  // The family the rules of `rule_list` (searched by `rules`) give
  // `agent`, held in `families`.
  std::string_view Family(FirstMatch& rules,
                          std::span<const AgentRule> rule_list,
                          std::string_view agent) {
    std::array<re2::StringPiece, 10> groups;
    const int index = rules.Find(agent, groups);
    if (index < 0) return kOther;
    const AgentRule& rule = rule_list[index];
    if (rule.family_replacement != nullptr) {
      Substitute(rule.family_replacement, groups, family);
    } else {
      family.assign(groups[1].data(), groups[1].size());
    }
    if (auto known = families.find(family); known != families.end()) {
      return *known;
    }
    return *families.insert(family).first;
  }

  FirstMatch crawlers{{CrawlerPatterns().begin(), CrawlerPatterns().end()}};
  FirstMatch browsers{RuleRegexes(BrowserRules())};
  FirstMatch systems{RuleRegexes(SystemRules())};
  // Every family named so far; its strings do not move as it grows.
  std::unordered_set<std::string, TextHash, std::equal_to<>> families;
  // The family being made, kept to reuse its memory.
  std::string family;
  std::unordered_map<std::string, AgentClass, TextHash, std::equal_to<>> cache;
};

AgentClassifier::AgentClassifier() : impl_(std::make_unique<Impl>()) {}

AgentClassifier::~AgentClassifier() = default;

AgentClass AgentClassifier::Classify(std::string_view agent) {
  Impl& impl = *impl_;
  if (auto known = impl.cache.find(agent); known != impl.cache.end()) {
    return known->second;
  }
  AgentClass result;
  const int bot = impl.crawlers.Find(agent);
  if (bot >= 0) result.bot = CrawlerPatterns()[bot];
  result.browser = impl.Family(impl.browsers, BrowserRules(), agent);
  result.system = impl.Family(impl.systems, SystemRules(), agent);
  impl.cache.emplace(std::string(agent), result);
  return result;
}

}  // namespace la::agents
