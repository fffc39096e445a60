#include "clean/identity_matcher.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace la {

bool ContainsWord(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const size_t after = at + word.size();
    const bool left_ok =
        at == 0 || !IsWordByte(static_cast<unsigned char>(text[at - 1]));
    const bool right_ok = after == text.size() ||
                          !IsWordByte(static_cast<unsigned char>(text[after]));
    if (left_ok && right_ok) return true;
  }
  return false;
}

IdentityMatcher::IdentityMatcher(
    const std::vector<std::string_view>& identities, size_t dense_entries) {
  // Byte classes: each byte that occurs in an identity gets its own class,
  // every other byte shares class 0.
  bool present[256] = {};
  for (std::string_view id : identities) {
    for (char c : id) present[static_cast<unsigned char>(c)] = true;
    longest_ = std::max(longest_, id.size());
  }
  uint32_t classes = 1;
  for (int b = 0; b < 256; ++b) {
    if (present[b]) classes_[b] = static_cast<unsigned char>(classes++);
  }
  // A power of two: a state's row in the dense table is found by a shift.
  while ((1u << stride_shift_) < classes) ++stride_shift_;
  stride_ = 1u << stride_shift_;

  // The trie, built with child and sibling links, in insertion order.
  struct TrieNode {
    uint32_t child = kNone;
    uint32_t sibling = kNone;
    uint32_t length = 0;
    uint32_t identity = kNone;  // index of the identity that ends here
    unsigned char cls = 0;
  };
  std::vector<TrieNode> trie(1);
  for (uint32_t index = 0; index < identities.size(); ++index) {
    const std::string_view id = identities[index];
    identity_start_.push_back(static_cast<uint32_t>(texts_.size()));
    identity_length_.push_back(static_cast<uint32_t>(id.size()));
    texts_.append(id);
    if (id.empty()) continue;
    uint32_t node = 0;
    for (char byte : id) {
      const unsigned char c = classes_[static_cast<unsigned char>(byte)];
      uint32_t next = trie[node].child;
      while (next != kNone && trie[next].cls != c) next = trie[next].sibling;
      if (next == kNone) {
        next = static_cast<uint32_t>(trie.size());
        TrieNode added;
        added.sibling = trie[node].child;
        added.cls = c;
        trie.push_back(added);
        trie[node].child = next;
      }
      node = next;
    }
    trie[node].length = static_cast<uint32_t>(id.size());
    trie[node].identity = index;
  }

  // Number the states breadth first: a state's children get consecutive
  // numbers, and a state's fail state always has a lower number.
  const size_t count = trie.size();
  std::vector<uint32_t> order;  // trie node of each state
  order.reserve(count);
  order.push_back(0);
  first_child_.assign(count, 0);
  child_count_.assign(count, 0);
  class_of_.assign(count, 0);
  length_.assign(count, 0);
  depth_.assign(count, 0);
  only_.assign(count, kNone);
  for (size_t state = 0; state < order.size(); ++state) {
    const TrieNode& node = trie[order[state]];
    length_[state] = node.length;
    only_[state] = node.identity;  // for now: the identity ending here
    first_child_[state] = static_cast<uint32_t>(order.size());
    for (uint32_t child = node.child; child != kNone;
         child = trie[child].sibling) {
      class_of_[order.size()] = trie[child].cls;
      depth_[order.size()] = depth_[state] + 1;
      order.push_back(child);
      ++child_count_[state];
    }
  }
  trie.clear();
  trie.shrink_to_fit();

  // The one identity below each state, where there is exactly one:
  // children first, as they have higher numbers.
  {
    std::vector<unsigned char> below(count, 0);  // identities below, up to 2
    for (size_t state = count; state-- > 0;) {
      uint32_t n = only_[state] != kNone ? 1 : 0;
      uint32_t only = only_[state];
      for (uint32_t k = 0; k < child_count_[state]; ++k) {
        const uint32_t child = first_child_[state] + k;
        if (below[child] == 0) continue;
        n += below[child];
        only = only_[child];
      }
      below[state] = static_cast<unsigned char>(std::min<uint32_t>(n, 2));
      only_[state] = n == 1 ? only : kNone;
    }
  }
  order.clear();
  order.shrink_to_fit();

  // Fail links, output links and the dense rows, state by state: the
  // children's links first (they need only lower-numbered states), then the
  // state's own row (it refers to the children).
  dense_states_ = static_cast<uint32_t>(
      std::min<size_t>(count, std::max<size_t>(1, dense_entries / stride_)));
  dense_.assign(size_t{dense_states_} * stride_, 0);
  fail_.assign(count, 0);
  next_output_.assign(count, kNone);
  for (uint32_t state = 0; state < count; ++state) {
    for (uint32_t k = 0; k < child_count_[state]; ++k) {
      const uint32_t child = first_child_[state] + k;
      const uint32_t fail =
          state == 0 ? 0 : Step(fail_[state], class_of_[child]);
      fail_[child] = fail;
      next_output_[child] = length_[fail] > 0 ? fail : next_output_[fail];
    }
    if (state < dense_states_) {
      Ref* row = &dense_[size_t{state} * stride_];
      for (uint32_t c = 0; c < stride_; ++c) {
        row[c] = RefOf(state == 0 ? 0 : Step(fail_[state], c));
      }
      for (uint32_t k = 0; k < child_count_[state]; ++k) {
        const uint32_t child = first_child_[state] + k;
        row[class_of_[child]] = RefOf(child) | kTrieEdge;
      }
    }
  }
  MarkStarts(identities);
}

namespace {

// Bytes that join a word, as a table: the scan looks one up for every byte.
constexpr auto kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = IsWordByte(c);
  return table;
}();

inline uint32_t QuadHash(uint32_t bytes, int bits) {
  return (bytes * 0x9E3779B1u) >> (32 - bits);
}

inline void SetBit(std::vector<uint64_t>& bits, uint32_t n) {
  bits[n / 64] |= uint64_t{1} << (n % 64);
}

inline uint64_t Bit(const std::vector<uint64_t>& bits, uint32_t n) {
  return bits[n / 64] >> (n % 64) & 1;
}

}  // namespace

void IdentityMatcher::MarkStarts(
    const std::vector<std::string_view>& identities) {
  quads_.assign((size_t{1} << kQuadHashBits) / 64, 0);
  pairs_.assign(65536 / 64, 0);
  for (std::string_view id : identities) {
    if (id.empty()) continue;
    any_identity_ = true;
    const auto* b = reinterpret_cast<const unsigned char*>(id.data());
    if (id.size() >= 4) {
      uint32_t bytes;
      std::memcpy(&bytes, b, 4);
      SetBit(quads_, QuadHash(bytes, kQuadHashBits));
    } else {
      any_short_ = true;
      if (std::find(short_firsts_.begin(), short_firsts_.end(), b[0]) ==
          short_firsts_.end()) {
        short_firsts_.push_back(b[0]);
      }
      // The pair as MayStart reads it: the first byte in the low bits.
      if (id.size() == 1) {
        for (uint32_t second = 0; second < 256; ++second) {
          SetBit(pairs_, b[0] | second << 8);
        }
      } else {
        SetBit(pairs_, b[0] | uint32_t{b[1]} << 8);
      }
    }
  }
  if (short_firsts_.size() > kMaxShortFirsts) {
    many_short_firsts_ = true;
    short_firsts_.clear();
  }
}

IdentityMatcher::Ref IdentityMatcher::RefOf(uint32_t state) const {
  const bool attention = state >= dense_states_ || length_[state] > 0 ||
                         next_output_[state] != kNone;
  return state << kRefShift | (attention ? kAttention : 0u);
}

uint32_t IdentityMatcher::Step(uint32_t state, unsigned char c) const {
  while (true) {
    if (state < dense_states_) {
      return StateOf(dense_[size_t{state} * stride_ + c]);
    }
    const uint32_t first = first_child_[state];
    for (uint32_t k = first; k < first + child_count_[state]; ++k) {
      if (class_of_[k] == c) return k;
    }
    state = fail_[state];  // the root has a dense row, so this ends
  }
}

bool IdentityMatcher::EndsWholeWord(uint32_t state, const unsigned char* end,
                                    const unsigned char* known,
                                    const unsigned char* to,
                                    bool at_line_end) const {
  const unsigned char* after = end + 1;
  bool right_ok;
  if (after < to) {
    right_ok = !IsWordByte(*after);
  } else {
    right_ok = at_line_end || !IsWordByte(*to);
  }
  if (!right_ok) return false;
  for (uint32_t t = length_[state] > 0 ? state : next_output_[state];
       t != kNone; t = next_output_[t]) {
    // A match starts at `known` only when that is the line's first byte:
    // a clipped `known` lies more than Longest() bytes back.
    const unsigned char* start = after - length_[t];
    if (start == known || !IsWordByte(start[-1])) return true;
  }
  return false;
}

bool IdentityMatcher::Feed(Cursor& cursor, const char* known, const char* from,
                           const char* to, bool at_line_end) const {
  const auto* k = reinterpret_cast<const unsigned char*>(known);
  const auto* p = reinterpret_cast<const unsigned char*>(from);
  const auto* end = reinterpret_cast<const unsigned char*>(to);
  uint32_t state = cursor.state;
  while (p < end) {
    if (state < dense_states_) {
      // The common path: one table look-up per byte until a state that
      // ends an identity or has no dense row.
      const Ref* dense = dense_.data();
      const uint32_t shift = stride_shift_;
      size_t row = size_t{state} << shift;
      Ref ref = 0;
      do {
        ref = dense[row + classes_[*p++]];
        row = size_t{StateOf(ref)} << shift;
      } while ((ref & kAttention) == 0 && p < end);
      state = StateOf(ref);
      if ((ref & kAttention) == 0) break;
    } else {
      state = Step(state, classes_[*p++]);
    }
    if ((length_[state] > 0 || next_output_[state] != kNone) &&
        EndsWholeWord(state, p - 1, k, end, at_line_end)) {
      cursor.state = state;
      return true;
    }
  }
  cursor.state = state;
  return false;
}

bool IdentityMatcher::MayStart(const unsigned char* p) const {
  uint32_t bytes;
  std::memcpy(&bytes, p, 4);
  if (Bit(quads_, QuadHash(bytes, kQuadHashBits)) != 0) return true;
  if (!any_short_) return false;
  // Little-endian order puts p[0] in the low byte.
  const uint32_t pair = p[0] | uint32_t{p[1]} << 8;
  return Bit(pairs_, pair) != 0;
}

bool IdentityMatcher::StartsIdentity(const unsigned char* p,
                                     const unsigned char* end) const {
  uint32_t state = 0;
  const unsigned char* q = p;
  while (true) {
    const uint32_t only = only_[state];
    if (only != kNone) {
      // One identity left: compare its remaining bytes at once.
      const size_t done = depth_[state];
      const size_t rest = identity_length_[only] - done;
      if (static_cast<size_t>(end - q) < rest ||
          std::memcmp(q, texts_.data() + identity_start_[only] + done, rest) !=
              0) {
        return false;
      }
      q += rest;
      return q == end || !kWordBytes[*q];
    }
    if (q == end) return false;
    // Follow only the trie's own edges: any other transition belongs to a
    // match that starts later.
    if (state < dense_states_) {
      const Ref ref = dense_[(size_t{state} << stride_shift_) + classes_[*q++]];
      if ((ref & kTrieEdge) == 0) return false;
      state = StateOf(ref);
      if ((ref & kAttention) == 0) continue;
    } else {
      const uint32_t next = Step(state, classes_[*q++]);
      if (depth_[next] != depth_[state] + 1) return false;
      state = next;
    }
    if (length_[state] > 0 && (q == end || !kWordBytes[*q])) return true;
  }
}

#if defined(__SSE2__)
// Masks of the 16 bytes at `p`, bit i for p[i].
struct BlockMasks {
  uint32_t word;         // bytes that join a word
  uint32_t short_first;  // bytes that may begin an identity shorter than 4
};

inline BlockMasks MasksOf(const unsigned char* p,
                          const std::vector<unsigned char>& short_firsts) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // x is in [0, n] exactly when the unsigned minimum of x and n is x.
  const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i is_digit =
      _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)),
                                      _mm_set1_epi8('a'));
  const __m128i is_letter =
      _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter);
  __m128i is_short_first = _mm_setzero_si128();
  for (unsigned char b : short_firsts) {
    is_short_first = _mm_or_si128(
        is_short_first,
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(b))));
  }
  return {static_cast<uint32_t>(
              _mm_movemask_epi8(_mm_or_si128(is_digit, is_letter))),
          static_cast<uint32_t>(_mm_movemask_epi8(is_short_first))};
}
#else
struct BlockMasks {
  uint32_t word;
  uint32_t short_first;
};

inline BlockMasks MasksOf(const unsigned char* p,
                          const std::vector<unsigned char>& short_firsts) {
  BlockMasks masks{0, 0};
  for (int i = 0; i < 16; ++i) {
    masks.word |= uint32_t{kWordBytes[p[i]]} << i;
    for (unsigned char b : short_firsts) {
      if (p[i] == b) masks.short_first |= 1u << i;
    }
  }
  return masks;
}
#endif

bool IdentityMatcher::LineHasIdentity(std::string_view line) const {
  if (!any_identity_) return false;
  const auto* begin = reinterpret_cast<const unsigned char*>(line.data());
  const unsigned char* end = begin + line.size();
  const unsigned char* p = begin;
  const uint64_t* quads = quads_.data();
  const uint64_t* pairs = pairs_.data();
  bool may_start = true;  // the byte before p does not join a word
  // Tests the positions p + i for the bits i of `candidates`.
  auto test = [&](uint64_t candidates, uint64_t short_first) {
    while (candidates != 0) {
      const int i = __builtin_ctzll(candidates);
      candidates &= candidates - 1;
      const unsigned char* at = p + i;
      uint32_t bytes;
      std::memcpy(&bytes, at, 4);
      const uint32_t quad = QuadHash(bytes, kQuadHashBits);
      bool may = (quads[quad / 64] >> (quad % 64) & 1) != 0;
      if (!may && (short_first >> i & 1) != 0) {
        const uint32_t pair = at[0] | uint32_t{at[1]} << 8;
        may = (pairs[pair / 64] >> (pair % 64) & 1) != 0;
      }
      if (may && StartsIdentity(at, end)) return true;
    }
    return false;
  };
  // Many positions at a time: the places that follow a byte that does not
  // join a word are found at once, and only they are hashed. The hash reads
  // 4 bytes, so the last position of a block stays 4 before the end.
  while (end - p >= 64 + 3) {
    uint64_t word = 0;
    uint64_t short_first = 0;
    for (int k = 0; k < 4; ++k) {
      const BlockMasks masks = MasksOf(p + 16 * k, short_firsts_);
      word |= uint64_t{masks.word} << 16 * k;
      short_first |= uint64_t{masks.short_first} << 16 * k;
    }
    if (many_short_firsts_) short_first = ~uint64_t{0};
    if (test(~(word << 1 | (may_start ? 0u : 1u)), short_first)) return true;
    may_start = (word >> 63 & 1) == 0;
    p += 64;
  }
  while (end - p >= 16 + 3) {
    const BlockMasks masks = MasksOf(p, short_firsts_);
    const uint64_t short_first =
        many_short_firsts_ ? ~uint64_t{0} : masks.short_first;
    const uint64_t word = masks.word;
    if (test(~(word << 1 | (may_start ? 0u : 1u)) & 0xFFFFu, short_first)) {
      return true;
    }
    may_start = (word >> 15 & 1) == 0;
    p += 16;
  }
  for (; end - p >= 4; ++p) {
    if (may_start && MayStart(p) && StartsIdentity(p, end)) return true;
    may_start = !kWordBytes[*p];
  }
  // Fewer than 4 bytes left: the trie itself is the test.
  for (; p < end; ++p) {
    if (may_start && StartsIdentity(p, end)) return true;
    may_start = !kWordBytes[*p];
  }
  return false;
}

}  // namespace la
