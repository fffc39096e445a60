// What a user agent is: a crawler's (by the first pattern of the crawler
// list that matches it) or a person's, and its browser and operating-system
// families (by the user-agent rules). Each distinct agent is matched once;
// the answer is kept for the agents that follow.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace la::agents {

struct AgentClass {
  // The matching crawler pattern, as it stands in the list; empty when
  // none matches (a person's agent).
  std::string_view bot;
  // The browser and operating-system families; "Other" when no rule
  // matches.
  std::string_view browser;
  std::string_view system;
};

class AgentClassifier {
 public:
  AgentClassifier();
  ~AgentClassifier();
  AgentClassifier(const AgentClassifier&) = delete;
  AgentClassifier& operator=(const AgentClassifier&) = delete;

  // The class of `agent`. Its texts stay valid while the classifier lives.
  AgentClass Classify(std::string_view agent);

  // The same class, matched afresh and not kept by agent: for a caller
  // that keeps the class of each distinct agent itself and asks once per
  // agent, to whom the classifier's own keeping would only cost time and
  // memory.
  AgentClass ClassifyOnce(std::string_view agent);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace la::agents
