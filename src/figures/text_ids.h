// Dense ids of distinct texts: each text the tally meets is kept once and
// named by a small number, the order in which it was first met, so that the
// counts beside it are plain vectors and the order of first appearance is
// the order of the ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace la::figures {

class TextIds {
 public:
  // The id of `text`: the one it was given before, else the next free one
  // (the number of texts met so far). Copies the text only when it is new.
  uint32_t Intern(std::string_view text);

  // The hash of `text`, for Intern, with the memory Intern first reads
  // for it fetched meanwhile: a large table's lookup misses the cache.
  uint64_t Prefetch(std::string_view text) const;
  // Prefetch of a text whose hash is `hash`, which it returns.
  // REQUIRES: hash is HashText(text).
  uint64_t PrefetchHashed(uint64_t hash) const;

  // Intern of `text` of `hash`.
  // REQUIRES: hash is Prefetch(text).
  uint32_t Intern(std::string_view text, uint64_t hash);

  // How many distinct texts there are.
  size_t size() const { return entries_.size(); }

  // The text of `id`.
  // REQUIRES: id < size().
  const std::string& text(uint32_t id) const { return entries_[id].text; }

 private:
  struct Entry {
    uint64_t hash;
    std::string text;
  };
  // The slot where `text` of `hash` is, or the empty slot where it would go.
  size_t SlotOf(std::string_view text, uint64_t hash) const;
  void Grow();

  // 0: empty; else the high half of the text's hash and, below it, its
  // id + 1: most texts that differ are told apart without reading them.
  std::vector<uint64_t> slots_;
  std::vector<Entry> entries_;
};

// A 64-bit hash of `bytes`, sixteen bytes at a time in two lanes.
uint64_t HashText(std::string_view bytes);

}  // namespace la::figures
