// Dense ids of distinct texts: each text the tally meets is kept once and
// named by a small number, the order in which it was first met, so that the
// counts beside it are plain vectors and the order of first appearance is
// the order of the ids. A table may keep something of the caller's with
// each text (TextTable's Extra), read in the same place as the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "figures/hash_text.h"

namespace la::figures {

// Whether `a` and `b` are the same text, inline: their sizes, then their
// first and last eight bytes (where texts of one size mostly differ: a
// word at the start, a number at the end), then the rest. A short text
// is decided in a few loads, without a call.
inline bool SameText(std::string_view a, std::string_view b) {
  const size_t size = a.size();
  if (size != b.size()) return false;
  const char* const x = a.data();
  const char* const y = b.data();
  if (size >= 8) {
    uint64_t x_head, y_head, x_tail, y_tail;
    std::memcpy(&x_head, x, 8);
    std::memcpy(&y_head, y, 8);
    std::memcpy(&x_tail, x + size - 8, 8);
    std::memcpy(&y_tail, y + size - 8, 8);
    if (((x_head ^ y_head) | (x_tail ^ y_tail)) != 0) return false;
    if (size <= 16) return true;
    if (size <= 32) {
      std::memcpy(&x_head, x + 8, 8);
      std::memcpy(&y_head, y + 8, 8);
      std::memcpy(&x_tail, x + size - 16, 8);
      std::memcpy(&y_tail, y + size - 16, 8);
      return ((x_head ^ y_head) | (x_tail ^ y_tail)) == 0;
    }
    return std::memcmp(x + 8, y + 8, size - 16) == 0;
  }
  if (size >= 4) {
    uint32_t x_head, y_head, x_tail, y_tail;
    std::memcpy(&x_head, x, 4);
    std::memcpy(&y_head, y, 4);
    std::memcpy(&x_tail, x + size - 4, 4);
    std::memcpy(&y_tail, y + size - 4, 4);
    return ((x_head ^ y_head) | (x_tail ^ y_tail)) == 0;
  }
  for (size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

template <typename Extra>
class TextTable {
 public:
  // The id of `text`: the one it was given before, else the next free one
  // (the number of texts met so far), its Extra as one is made. Copies the
  // text only when it is new.
  uint32_t Intern(std::string_view text) {
    return Intern(text, HashText(text));
  }

  // The hash of `text`, for Intern, with the memory Intern first reads
  // for it fetched meanwhile: a large table's lookup misses the cache.
  uint64_t Prefetch(std::string_view text) const {
    return PrefetchHashed(HashText(text));
  }
  // Prefetch of a text whose hash is `hash`, which it returns.
  // REQUIRES: hash is HashText(text).
  uint64_t PrefetchHashed(uint64_t hash) const {
    if (!slots_.empty()) {
      __builtin_prefetch(
          &slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
    }
    return hash;
  }

  // Intern of `text` of `hash`.
  // REQUIRES: hash is Prefetch(text).
  uint32_t Intern(std::string_view text, uint64_t hash) {
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
    const size_t slot = SlotOf(text, hash);
    if (slots_[slot] != 0) return IdIn(slots_[slot]);
    entries_.push_back({hash, std::string(text), Extra()});
    slots_[slot] = (hash & kTagMask) | entries_.size();
    return static_cast<uint32_t>(entries_.size() - 1);
  }

  // How many distinct texts there are.
  size_t size() const { return entries_.size(); }

  // The text of `id`, and what the caller keeps with it.
  // REQUIRES: id < size().
  const std::string& text(uint32_t id) const { return entries_[id].text; }
  Extra& extra(uint32_t id) { return entries_[id].extra; }

 private:
  struct Entry {
    uint64_t hash;
    std::string text;
    [[no_unique_address]] Extra extra;
  };
  static constexpr uint64_t kTagMask = 0xFFFFFFFF00000000u;
  // The id in a slot that is not empty.
  static uint32_t IdIn(uint64_t slot) {
    return static_cast<uint32_t>(slot) - 1;
  }

  // The slot where `text` of `hash` is, or the empty slot where it would go.
  size_t SlotOf(std::string_view text, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = hash & kTagMask;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return i;
      if ((slot & kTagMask) == tag &&
          SameText(entries_[IdIn(slot)].text, text)) {
        return i;
      }
    }
  }

  void Grow() {
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t id = 0; id < entries_.size(); ++id) {
      size_t i = static_cast<size_t>(entries_[id].hash) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = (entries_[id].hash & kTagMask) | (id + 1);
    }
  }

  // 0: empty; else the high half of the text's hash and, below it, its
  // id + 1: most texts that differ are told apart without reading them.
  std::vector<uint64_t> slots_;
  std::vector<Entry> entries_;
};

// A TextTable that keeps nothing else.
struct NoExtra {};
using TextIds = TextTable<NoExtra>;

}  // namespace la::figures
