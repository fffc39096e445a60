// Linear probing from the slot the hash's low bits name; the table is kept
// at most half full, so that a search meets an empty slot soon.
#include "agents/answer_cache.h"

#include <functional>
#include <utility>

namespace la::agents {
namespace {

// The first size of the table.
constexpr size_t kFirstSlots = 1024;

}  // namespace

uint64_t AnswerCache::HashOf(std::string_view agent) {
  return std::hash<std::string_view>{}(agent);
}

const AgentClass* AnswerCache::Find(std::string_view agent,
                                    uint64_t hash) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.entry == 0) return nullptr;
    if (slot.hash != hash) continue;
    const Entry& entry = entries_[slot.entry - 1];
    if (std::string_view(texts_).substr(entry.offset, entry.length) == agent) {
      return &entry.answer;
    }
  }
}

void AnswerCache::Add(std::string_view agent, uint64_t hash,
                      const AgentClass& answer) {
  if (2 * (entries_.size() + 1) > slots_.size()) Grow();
  entries_.push_back({texts_.size(), agent.size(), answer});
  texts_.append(agent);
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at].entry != 0) at = (at + 1) & mask;
  slots_[at] = {hash, entries_.size()};
}

void AnswerCache::Grow() {
  std::vector<Slot> old = std::exchange(
      slots_,
      std::vector<Slot>(slots_.empty() ? kFirstSlots : 2 * slots_.size()));
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    size_t at = slot.hash & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

}  // namespace la::agents
