// Whole-word search for many crawler identities at once.
//
// An identity counts in a line only as a whole word: the byte before it and
// the byte after it, where the line has such bytes, must not be an ASCII
// letter or digit. So 192.0.2.1 is found in "192.0.2.1 - -" and in
// "http://192.0.2.1/", but not in "192.0.2.10".
//
// IdentityMatcher keeps the identities in a hash set and tries it only where
// an identity may start: after a byte that does not join a word (or at the
// line's start), at a byte that some identity begins with, and where the
// first bytes pass a Bloom filter of the identities' first bytes. A start
// that passes is looked up in the set with the lengths that identities with
// those first bytes have (as far as a second table of lengths by first bytes
// tells) and that end before a byte that does not join a word. The tables
// are sized by the number of identities, so the work per line does not grow
// with them (its cache misses do, once the tables outgrow the cache), and
// the matcher's memory is a few dozen bytes per identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace la {

// True for the bytes that join a word: ASCII letters and digits.
constexpr bool IsWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// True when `word` occurs in `text` as a whole word (see above). An empty
// word occurs nowhere.
bool ContainsWord(std::string_view text, std::string_view word);

class IdentityMatcher {
 public:
  // Builds the matcher for the non-empty entries of `identities`. It refers
  // to their bytes, which must stay in place and unchanged while it is used.
  // kPortable keeps to the instructions every processor of the build's kind
  // has, so that tests can compare the two ways.
  // REQUIRES: each identity is shorter than 4 GiB.
  enum class Instructions { kBest, kPortable };
  explicit IdentityMatcher(const std::vector<std::string_view>& identities,
                           Instructions instructions = Instructions::kBest);

  // The length of the longest identity.
  size_t Longest() const { return longest_; }

  // Feeds the bytes [from, to) of a line too long to be held whole. Returns
  // true when an identity that ends among them occurs there as a whole word;
  // the line then needs no further look. Pieces fed one after the other
  // from the line's first byte find every identity of the line.
  // REQUIRES: the bytes from `known` up to `to` are readable and belong to
  // the line; `known` is the line's first byte or lies at least Longest()
  // bytes before `from`. Unless `at_line_end` (no byte of the line follows
  // `to`), *to is readable too and is the line's next byte.
  bool Feed(const char* known, const char* from, const char* to,
            bool at_line_end) const;

  // Whether the whole `line` (its line feed included, if it has one) holds
  // an identity.
  bool LineHasIdentity(std::string_view line) const;

 private:
  // The identities are filtered in tiers by length, each by its own number
  // of first bytes: the shortest length the tier holds, at most 8.
  struct Tier {
    uint32_t key_length = 0;
    uint64_t key_mask = 0;  // keeps the first key_length bytes of a load
    int shift = 64;         // a hash's top bits choose the filter's word
    std::vector<uint64_t> filter;
    // By a hash of the first bytes, the lengths of the identities that
    // begin with them, less key_length: bit n for n < 31, bit 31 for any
    // longer. Identities whose first bytes share the hash share the entry.
    std::vector<uint32_t> lengths_by_key;
    // The lengths of the tier's identities: bit n for length n < 64, and
    // the longer ones in ascending order.
    uint64_t lengths = 0;
    std::vector<uint32_t> long_lengths;
  };
  static constexpr int kTiers = 4;  // lengths 1, 2-3, 4-5 and 6 on

  // Where a match may end: before `end`, or at `end` when `end_ok`; and
  // after `after`, as ends up to there were looked at before.
  struct Window {
    const unsigned char* end;
    bool end_ok;
    const unsigned char* after;
  };

  // Looks at the starts in [p, end), whose bytes are readable up to end;
  // `word_before` tells whether the byte before p joins a word.
  bool Scan(const unsigned char* p, const unsigned char* end, bool word_before,
            const Window& window) const;
  // Scan, with `masks_of` to tell a block's word and first bytes.
  template <class Masks>
  bool ScanWith(const Masks& masks_of, const unsigned char* p,
                const unsigned char* end, bool word_before,
                const Window& window) const;
  // Scan with AVX2, built on x86-64 only.
  bool ScanAvx2(const unsigned char* p, const unsigned char* end,
                bool word_before, const Window& window) const;
  // Whether the build has the AVX2 scan and the processor can run it.
  static bool CanScanAvx2();
  void MakeFirstByteGroups(const std::vector<std::string_view>& identities);
  // The starts of a block of 64 bytes at `block`, a copy of the bytes at
  // `real` with at least 8 more bytes readable after it, that are among the
  // bits of `candidates`.
  bool TryBlockStarts(uint64_t candidates, const unsigned char* block,
                      const unsigned char* real, const Window& window) const;
  // Whether an identity starts at `s` and ends as a whole word within
  // `window`, for a start near the window's end.
  bool TryStartNearEnd(const unsigned char* s, const Window& window) const;
  // Whether an identity of `tier` starts at `s` and ends as a whole word
  // within `window`.
  bool Verify(const Tier& tier, uint64_t key_hash, const unsigned char* s,
              const Window& window) const;
  bool Holds(uint64_t hash, const unsigned char* s, size_t length) const;

  size_t longest_ = 0;
  Tier tiers_[kTiers];
  int tier_count_ = 0;  // the tiers in use come first
  // Which bytes begin an identity.
  bool first_bytes_[256] = {};
  // Which bytes may begin an identity, as the portable block scan tests them.
  bool digit_first_ = false;
  bool letter_first_ = false;
  bool any_first_ = false;  // too many other first bytes to list
  std::vector<unsigned char> other_firsts_;  // first bytes that join no word
  // The first bytes again, for the AVX2 scan: a byte may begin an identity
  // when low_groups_[byte & 15] & high_groups_[byte >> 4] is not 0.
  bool avx2_ = false;
  unsigned char low_groups_[16] = {};
  unsigned char high_groups_[16] = {};
  // The hash set, by open addressing: the hash's top bits place an entry,
  // which holds its low 32 bits, so that most other entries are passed by
  // without a look at their bytes.
  struct Slot {
    const char* bytes = nullptr;  // none for an empty entry
    uint32_t length = 0;
    uint32_t tag = 0;
  };
  std::vector<Slot> slots_;
  // A bit per hash of the identities in the set, for the lengths tried at a
  // start: most that are not held need no look at the set, which is too
  // large for the cache when there are many identities.
  std::vector<uint64_t> held_;
};

}  // namespace la
