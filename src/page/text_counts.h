// How often each distinct text came: the page's lists of paths and of
// robots requesters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace la {

// Counts of texts: each distinct text once, with its count, in the order
// first seen; found through a flat open-addressing table of indexes.
class TextCounts {
 public:
  struct Entry {
    uint64_t hash;
    std::string text;
    int64_t count;
  };
  // Adds 1 to the count of `text`.
  void Count(std::string_view text) { Count(text, 1); }
  // Adds `amount` to the count of `text`.
  void Count(std::string_view text, int64_t amount);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void Grow();
  std::vector<uint32_t> slots_;  // 0: empty; else an index into entries_ + 1
  std::vector<Entry> entries_;
};

}  // namespace la
