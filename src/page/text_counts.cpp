/*
 * Counts texts in a hash table with linear probing whose slots refer to a vector of entries, so
 * growing rebuilds only the slots.
 */
#include "page/text_counts.h"

#include <algorithm>

#include "page/hash_bytes.h"

namespace la {

void TextCounts::Count(std::string_view text, int64_t amount) {
  // Keeps the table at most half full, so every probe meets an empty slot. With 32 texts held, the
  // next call doubles 64 slots, even for a known text.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = HashBytes(text);
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == 0) {
      entries_.push_back({hash, std::string(text), amount});
      slots_[i] = static_cast<uint32_t>(entries_.size());
      return;
    }
    Entry& entry = entries_[slots_[i] - 1];
    if (entry.hash == hash && entry.text == text) {
      entry.count += amount;
      return;
    }
  }
}

void TextCounts::Grow() {
  // The size stays a power of two, as the masks require.
  slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots_.size() - 1;
  for (size_t index = 0; index < entries_.size(); ++index) {
    // Entries are distinct, so any empty slot will do.
    size_t i = static_cast<size_t>(entries_[index].hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(index + 1);
  }
}

}  // namespace la
