// Whole-word search for many crawler identities at once.
//
// An identity counts in a line only as a whole word: the byte before it and
// the byte after it, where the line has such bytes, must not be an ASCII
// letter or digit. So 192.0.2.1 is found in "192.0.2.1 - -" and in
// "http://192.0.2.1/", but not in "192.0.2.10".
//
// IdentityMatcher holds the identities in a trie over the bytes that occur in
// them (every other byte is one class), completed to an Aho-Corasick
// automaton. A line held whole is searched by trying the trie only where an
// identity may start: after a byte that does not join a word, and where the
// first bytes hash to a mark in a small bit table. A line too long to be held
// is fed to the automaton in pieces, which reads each byte once. Neither way
// slows down with the number of identities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
  // Builds the automaton for the non-empty entries of `identities`. Its
  // memory grows with their total length; transitions are kept in a dense
  // table only for the states that fit `dense_entries` table entries (4 bytes
  // each), the others follow fail links.
  // REQUIRES: the identities total less than kMaxTotalBytes.
  explicit IdentityMatcher(const std::vector<std::string_view>& identities,
                           size_t dense_entries = kDenseEntries);

  static constexpr size_t kDenseEntries = size_t{2} << 20;
  // The most bytes the identities may total: each byte is at most one state
  // of the automaton, and a state number must fit in 30 bits.
  static constexpr size_t kMaxTotalBytes = (size_t{1} << 30) - 1;

  // The length of the longest identity.
  size_t Longest() const { return longest_; }

  // Where the automaton stands within the current line.
  struct Cursor {
    uint32_t state = 0;
  };
  // A cursor at the start of a line.
  Cursor LineStart() const { return Cursor{}; }

  // Feeds the bytes [from, to) of the current line. Returns true as soon as
  // an identity ends among them as a whole word; the cursor is then left
  // where it stopped, and the line needs no further look.
  // REQUIRES: the bytes from `known` up to `to` are readable and belong to
  // the line; `known` is the line's first byte or lies more than Longest()
  // bytes before `from`. Unless `at_line_end` (no byte of the line follows
  // `to`), *to is readable too and is the line's next byte.
  bool Feed(Cursor& cursor, const char* known, const char* from, const char* to,
            bool at_line_end) const;

  // Whether the whole `line` (its line feed included, if it has one) holds
  // an identity. The same answer as feeding it whole, found faster.
  bool LineHasIdentity(std::string_view line) const;

 private:
  // A state reference: the state's number, with two flags in the low bits.
  using Ref = uint32_t;
  static constexpr uint32_t kRefShift = 2;
  // The state needs a closer look: it ends an identity, or its transitions
  // are not in the dense table.
  static constexpr Ref kAttention = 1;
  // In a dense row: the transition follows an edge of the trie.
  static constexpr Ref kTrieEdge = 2;
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint32_t StateOf(Ref ref) { return ref >> kRefShift; }
  Ref RefOf(uint32_t state) const;
  // The state after `state` reads a byte of class `c`.
  uint32_t Step(uint32_t state, unsigned char c) const;
  // True when an identity ending at `end` (the byte just read) in state
  // `state` is a whole word.
  bool EndsWholeWord(uint32_t state, const unsigned char* end,
                     const unsigned char* known, const unsigned char* to,
                     bool at_line_end) const;
  void MarkStarts(const std::vector<std::string_view>& identities);
  // True when an identity may start at `p`, by its first bytes; reads 4.
  bool MayStart(const unsigned char* p) const;
  // True when an identity starts at `p` and ends as a whole word before
  // `end`, the end of the line. REQUIRES: p is the line's first byte or
  // follows a byte that does not join a word.
  bool StartsIdentity(const unsigned char* p, const unsigned char* end) const;

  size_t longest_ = 0;
  uint32_t stride_shift_ = 2;
  uint32_t stride_ = 4;        // classes, rounded up to a power of two
  uint32_t dense_states_ = 0;  // states numbered below this have dense rows
  unsigned char classes_[256] = {};
  std::vector<Ref> dense_;  // dense_states_ rows of stride_ entries
  // Per state, numbered breadth first (0 is the root):
  std::vector<uint32_t> fail_;
  std::vector<uint32_t> first_child_;  // children have consecutive numbers
  std::vector<uint32_t> child_count_;
  std::vector<unsigned char> class_of_;  // class of the byte that leads here
  std::vector<uint32_t> length_;  // length of the identity ending here, or 0
  std::vector<uint32_t> next_output_;  // nearest fail-chain state with one
  std::vector<uint32_t> depth_;
  // The only identity at or below the state, or kNone: from there a start
  // is tested by comparing that identity's remaining bytes.
  std::vector<uint32_t> only_;
  std::string texts_;  // the identities, one after the other
  std::vector<uint32_t> identity_start_;
  std::vector<uint32_t> identity_length_;

  // Where an identity may start: the first 4 bytes of every longer identity
  // hash to a mark in quads_; the first 2 bytes of a shorter one are marked
  // in pairs_ (for one of a single byte, every pair it begins).
  static constexpr int kQuadHashBits = 16;
  bool any_identity_ = false;
  bool any_short_ = false;
  // The first bytes of the shorter identities, looked for sixteen at a time
  // while there are at most kMaxShortFirsts of them.
  static constexpr size_t kMaxShortFirsts = 4;
  std::vector<unsigned char> short_firsts_;
  bool many_short_firsts_ = false;
  std::vector<uint64_t> quads_;
  std::vector<uint64_t> pairs_;
};

}  // namespace la
