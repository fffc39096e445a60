// The classifier holds three lists of regular expressions (the crawler
// patterns, the browser rules, the operating-system rules), and one RE2::Set
// of the looser forms of all three that tells in a single pass over an agent
// which expressions of each list may occur in it; those are then tried on
// their own in list order, and the first that occurs decides (and gives
// the groups its family reads). The answers are kept by agent, with each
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
#include <unordered_set>
#include <vector>

#include "agents/agent_rules.h"
#include "agents/answer_cache.h"
#include "agents/counted_repeats.h"
#include "agents/loosened_regex.h"
#include "re2/re2.h"
#include "re2/set.h"

namespace la::agents {
namespace {

// The family named when no rule matches.
constexpr std::string_view kOther = "Other";

// The memory the set of the lists may use for its compiled form and its
// matching automaton; the automaton is built as agents need its states.
constexpr int64_t kSetMemory = int64_t{192} << 20;

// The lists, in the order their expressions are added to the set.
enum List { kCrawlers, kBrowsers, kSystems, kLists };

// One list of expressions, each as it stands, compiled when first needed.
class RegexList {
 public:
  explicit RegexList(std::vector<std::string> regexes)
      : regexes_(std::move(regexes)), compiled_(regexes_.size()) {}

  size_t size() const { return regexes_.size(); }
  const std::string& regex(size_t index) const { return regexes_[index]; }

  // True when the expression at `index` occurs in `text`. Its first
  // `groups.size()` groups (the whole match first, then $1, $2, ...) then
  // fill `groups`, empty for a group that took no part or that it lacks.
  // RE2 accepts every expression of the lists the program is built with;
  // one it rejected would match nothing.
  bool Matches(size_t index, std::string_view text,
               std::span<re2::StringPiece> groups) {
    std::unique_ptr<RE2>& regex = compiled_[index];
    if (regex == nullptr) {
      regex = std::make_unique<RE2>(regexes_[index], PatternOptions());
    }
    if (!regex->ok()) return false;
    std::fill(groups.begin(), groups.end(), re2::StringPiece());
    const int wanted = std::min(static_cast<int>(groups.size()),
                                regex->NumberOfCapturingGroups() + 1);
    if (wanted > 1) {
      if (const Counted* counted = CountedOf(index)) {
        const Answer answer = counted->Match(text, groups.first(wanted));
        if (answer != Answer::kUntold) return answer == Answer::kMatches;
      }
    }
    return regex->Match(text, 0, text.size(), RE2::UNANCHORED, groups.data(),
                        wanted);
  }

 private:
  enum class Answer { kMatches, kDoesNot, kUntold };

  // An expression's counted looser form, compiled.
  struct Counted {
    explicit Counted(CountedRepeats repeats)
        : form(std::move(repeats)), regex(form.regex, PatternOptions()) {}

    // Whether the expression occurs in `text`, with its groups in
    // `groups`, as the looser form tells; untold when the looser form's
    // match leaves a bound, or counts characters of more than one byte.
    Answer Match(std::string_view text,
                 std::span<re2::StringPiece> groups) const {
      std::array<re2::StringPiece, kMostGroups> all;
      const int wanted = regex.NumberOfCapturingGroups() + 1;
      if (!regex.Match(text, 0, text.size(), RE2::UNANCHORED, all.data(),
                       wanted)) {
        return Answer::kDoesNot;
      }
      for (const CountedRepeats::Repeat& repeat : form.repeats) {
        const re2::StringPiece taken = all[repeat.group];
        if (taken.data() == nullptr) continue;
        if (taken.size() < repeat.low || taken.size() > repeat.high ||
            std::any_of(taken.begin(), taken.end(),
                        [](char c) { return c & 0x80; })) {
          return Answer::kUntold;
        }
      }
      groups[0] = all[0];
      for (size_t k = 1; k < groups.size(); ++k) {
        groups[k] = all[form.groups[k - 1]];
      }
      return Answer::kMatches;
    }

    CountedRepeats form;
    RE2 regex;
  };

  // The most groups a counted looser form may have.
  static constexpr int kMostGroups = 32;

  // The counted looser form of the expression at `index`, made when first
  // asked for; nullptr when it has none.
  const Counted* CountedOf(size_t index) {
    if (counted_.empty()) counted_.resize(regexes_.size());
    std::unique_ptr<Counted>& counted = counted_[index];
    if (counted == nullptr) {
      counted = std::make_unique<Counted>(CountedLooserForm(regexes_[index]));
    }
    const Counted& made = *counted;
    if (made.form.regex.empty() || !made.regex.ok() ||
        made.regex.NumberOfCapturingGroups() >= kMostGroups) {
      return nullptr;
    }
    return &made;
  }

  std::vector<std::string> regexes_;
  std::vector<std::unique_ptr<RE2>> compiled_;
  std::vector<std::unique_ptr<Counted>> counted_;
};

// The looser forms of every list's expressions in one set, which names in
// one pass over a text the expressions of each list that may occur in it.
class Candidates {
 public:
  explicit Candidates(const std::array<const RegexList*, kLists>& lists)
      : set_(SetOptions(), RE2::UNANCHORED) {
    size_t first = 0;
    for (int list = 0; list < kLists; ++list) {
      first_[list] = first;
      for (size_t i = 0; i < lists[list]->size(); ++i) {
        const std::string& regex = lists[list]->regex(i);
        if (set_.Add(LoosenedRegex(regex), nullptr) >= 0 ||
            set_.Add(regex, nullptr) >= 0) {
          in_set_.push_back(first + i);
        }
      }
      first += lists[list]->size();
    }
    first_[kLists] = first;
    compiled_ = set_.Compile();
  }

  // Finds the candidates in `text`; false when the set could not tell
  // (its automaton outgrew its memory on this text): every expression of
  // every list is then to be tried.
  bool Search(std::string_view text) {
    found_.clear();
    RE2::Set::ErrorInfo error{};
    if (!compiled_ || (!set_.Match(text, &matched_, &error) &&
                       error.kind != RE2::Set::kNoError)) {
      return false;
    }
    if (error.kind == RE2::Set::kNoError) {
      for (int candidate : matched_) found_.push_back(in_set_[candidate]);
      std::sort(found_.begin(), found_.end());
    }
    return true;
  }

  // The index in `list` of the first of its candidates the last Search
  // found (in the list's order) for which `matches(index)` holds, or -1.
  template <typename Visit>
  int FirstOf(List list, Visit&& matches) const {
    const auto begin =
        std::lower_bound(found_.begin(), found_.end(), first_[list]);
    const auto end = std::lower_bound(begin, found_.end(), first_[list + 1]);
    for (auto at = begin; at != end; ++at) {
      const size_t index = *at - first_[list];
      if (matches(index)) return static_cast<int>(index);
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

  RE2::Set set_;
  bool compiled_ = false;
  // Where each list's expressions begin in the numbering of all of them,
  // and their end.
  std::array<size_t, kLists + 1> first_{};
  // The number among all expressions of each one the set holds, in the
  // set's order.
  std::vector<size_t> in_set_;
  // The set's last answer, and the numbers of its candidates in order;
  // kept to reuse their memory.
  std::vector<int> matched_;
  std::vector<size_t> found_;
};

// The regexes of `rules`, as RE2 compiles them.
std::vector<std::string> RuleRegexes(std::span<const AgentRule> rules) {
  std::vector<std::string> regexes;
  regexes.reserve(rules.size());
  for (const AgentRule& rule : rules) regexes.push_back(RuleRegex(rule));
  return regexes;
}

// How many groups the family of `rule` reads: the whole match, and up to
// the highest $n of its replacement, or $1 when it has none. None when its
// replacement reads no group: whether it matches is all that counts.
size_t GroupsRead(const AgentRule& rule) {
  if (rule.family_replacement == nullptr) return 2;
  const std::string_view replacement = rule.family_replacement;
  size_t read = 0;
  for (size_t i = 0; i + 1 < replacement.size(); ++i) {
    if (replacement[i] == '$' && replacement[i + 1] >= '1' &&
        replacement[i + 1] <= '9') {
      read = std::max<size_t>(read, replacement[i + 1] - '0' + 1);
      ++i;
    }
  }
  return read;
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
  // The first expression of `list` that occurs in `agent`, of the
  // candidates the last search found, or of all when it could not tell;
  // -1 when none does. `groups_read` gives how many groups of each the
  // answer needs, which it leaves in `groups`.
  template <typename GroupsOf>
  int First(List list, RegexList& regexes, bool searched,
            std::string_view agent, std::array<re2::StringPiece, 10>& groups,
            GroupsOf&& groups_read) {
    const auto matches = [&](size_t index) {
      return regexes.Matches(index, agent,
                             std::span(groups).first(groups_read(index)));
    };
    if (searched) return candidates.FirstOf(list, matches);
    for (size_t index = 0; index < regexes.size(); ++index) {
      if (matches(index)) return static_cast<int>(index);
    }
    return -1;
  }

  // The family the rules of `rule_list` (held in `regexes`) give `agent`,
  // held in `families`.
  std::string_view Family(List list, RegexList& regexes,
                          std::span<const AgentRule> rule_list,
                          const std::vector<size_t>& groups_read, bool searched,
                          std::string_view agent) {
    std::array<re2::StringPiece, 10> groups;
    const int index = First(list, regexes, searched, agent, groups,
                            [&](size_t rule) { return groups_read[rule]; });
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

  // The class of `agent`, found by matching.
  AgentClass Match(std::string_view agent) {
    const bool searched = candidates.Search(agent);
    AgentClass result;
    std::array<re2::StringPiece, 10> no_groups;
    const int bot = First(kCrawlers, crawlers, searched, agent, no_groups,
                          [](size_t) { return 0; });
    if (bot >= 0) result.bot = CrawlerPatterns()[bot];
    result.browser = Family(kBrowsers, browsers, BrowserRules(), browser_groups,
                            searched, agent);
    result.system = Family(kSystems, systems, SystemRules(), system_groups,
                           searched, agent);
    return result;
  }

  // The groups each rule's family reads.
  static std::vector<size_t> GroupsOfRules(std::span<const AgentRule> rules) {
    std::vector<size_t> read;
    read.reserve(rules.size());
    for (const AgentRule& rule : rules) read.push_back(GroupsRead(rule));
    return read;
  }

  RegexList crawlers{{CrawlerPatterns().begin(), CrawlerPatterns().end()}};
  RegexList browsers{RuleRegexes(BrowserRules())};
  RegexList systems{RuleRegexes(SystemRules())};
  Candidates candidates{{&crawlers, &browsers, &systems}};
  const std::vector<size_t> browser_groups = GroupsOfRules(BrowserRules());
  const std::vector<size_t> system_groups = GroupsOfRules(SystemRules());
  // Every family named so far; its strings do not move as it grows.
  std::unordered_set<std::string, TextHash, std::equal_to<>> families;
  // The family being made, kept to reuse its memory.
  std::string family;
  AnswerCache cache;
};

AgentClassifier::AgentClassifier() : impl_(std::make_unique<Impl>()) {}

AgentClassifier::~AgentClassifier() = default;

AgentClass AgentClassifier::Classify(std::string_view agent) {
  Impl& impl = *impl_;
  const uint64_t hash = AnswerCache::HashOf(agent);
  if (const AgentClass* known = impl.cache.Find(agent, hash)) return *known;
  const AgentClass result = impl.Match(agent);
  impl.cache.Add(agent, hash, result);
  return result;
}

AgentClass AgentClassifier::ClassifyOnce(std::string_view agent) {
  return impl_->Match(agent);
}

}  // namespace la::agents
