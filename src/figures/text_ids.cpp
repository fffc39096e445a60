#include "figures/text_ids.h"

#include <algorithm>
#include <cstring>

namespace la::figures {

uint64_t HashText(std::string_view bytes) {
  // Two lanes of eight bytes each take every other word, so that a long
  // text (an agent) waits on half as many multiplications in a row.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  constexpr uint64_t kOtherMultiplier = 0xC2B2AE3D27D4EB4Fu;
  uint64_t hash = bytes.size() * kMultiplier;
  uint64_t other = bytes.size() ^ kOtherMultiplier;
  size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    uint64_t word, other_word;
    std::memcpy(&word, bytes.data() + i, 8);
    std::memcpy(&other_word, bytes.data() + i + 8, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    other = (other ^ other_word) * kOtherMultiplier;
    other ^= other >> 29;
  }
  if (i + 8 <= bytes.size()) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    i += 8;
  }
  if (i < bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    other = (other ^ word) * kOtherMultiplier;
  }
  hash ^= (other << 31 | other >> 33) * kMultiplier;
  // A final mix, so that every bit of the text reaches the low bits a table
  // takes its slot from.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  return hash;
}

namespace {

constexpr uint64_t kTagMask = 0xFFFFFFFF00000000u;

// The id in a slot that is not empty.
uint32_t IdIn(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

}  // namespace

size_t TextIds::SlotOf(std::string_view text, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = hash & kTagMask;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & kTagMask) == tag && entries_[IdIn(slot)].text == text) {
      return i;
    }
  }
}

uint32_t TextIds::Intern(std::string_view text) {
  return Intern(text, HashText(text));
}

uint64_t TextIds::Prefetch(std::string_view text) const {
  return PrefetchHashed(HashText(text));
}

uint64_t TextIds::PrefetchHashed(uint64_t hash) const {
  if (!slots_.empty()) {
    __builtin_prefetch(
        &slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
  }
  return hash;
}

uint32_t TextIds::Intern(std::string_view text, uint64_t hash) {
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const size_t slot = SlotOf(text, hash);
  if (slots_[slot] != 0) return IdIn(slots_[slot]);
  entries_.push_back({hash, std::string(text)});
  slots_[slot] = (hash & kTagMask) | entries_.size();
  return static_cast<uint32_t>(entries_.size() - 1);
}

void TextIds::Grow() {
  slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots_.size() - 1;
  for (size_t id = 0; id < entries_.size(); ++id) {
    size_t i = static_cast<size_t>(entries_[id].hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (entries_[id].hash & kTagMask) | (id + 1);
  }
}

}  // namespace la::figures
