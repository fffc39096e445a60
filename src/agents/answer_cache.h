// The classes of the agents seen so far, kept by agent text: a table of
// the texts' hashes with open addressing, whose slots point into one run of
// the texts, so that keeping an agent costs no allocation of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_classifier.h"

namespace la::agents {

class AnswerCache {
 public:
  // The hash `Find` and `Add` take for `agent`.
  static uint64_t HashOf(std::string_view agent);

  // The class kept for `agent` (of `hash`), or nullptr when it has none.
  // The pointer stays valid until the next Add.
  const AgentClass* Find(std::string_view agent, uint64_t hash) const;

  // Keeps `answer` for `agent` (of `hash`). REQUIRES: Find(agent, hash) is
  // nullptr.
  void Add(std::string_view agent, uint64_t hash, const AgentClass& answer);

  // How many agents are kept.
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    size_t offset;  // in texts_
    size_t length;
    AgentClass answer;
  };
  struct Slot {
    uint64_t hash = 0;
    size_t entry = 0;  // 1 + the index in entries_; 0: an empty slot
  };

  // Makes the table twice as large (or its first size) and puts every entry
  // back in it.
  void Grow();

  std::vector<Slot> slots_;  // a power of two of them, or none
  std::vector<Entry> entries_;
  std::string texts_;  // the agents' texts, one after the other
};

}  // namespace la::agents
