#include "clean/identity_matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "clean/identity_scan.h"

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

namespace {

using identity_scan::kWordBytes;

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Eight bytes as a number, the first byte in the low bits.
inline uint64_t Load8(const unsigned char* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    value = __builtin_bswap64(value);
  }
  return value;
}

// The first n < 8 bytes at p, as Load8 orders them; reads only those.
inline uint64_t LoadPart(const unsigned char* p, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value |= uint64_t{p[i]} << (8 * i);
  return value;
}

// The hash of an identity's first bytes, for the filter: its top bits
// choose a word of the filter, two groups of six bits below the 32 top ones
// a bit in it each.
inline uint64_t KeyHash(uint64_t key) {
  return (key ^ key >> 32) * kMultiplier;
}

inline uint64_t FilterBits(uint64_t hash) {
  return uint64_t{1} << (hash >> 20 & 63) | uint64_t{1} << (hash >> 26 & 63);
}

inline bool FilterHas(const uint64_t* filter, int shift, uint64_t hash) {
  const uint64_t bits = FilterBits(hash);
  return (filter[hash >> shift] & bits) == bits;
}

// The hash of a whole identity: its bytes eight at a time, the last ones
// padded with zeros, then its length. Taken a word at a time, so that the
// hashes of several lengths at one start share their first words.
inline uint64_t Absorb(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ hash >> 32;
}

inline uint64_t FinishHash(uint64_t hash, size_t length) {
  hash ^= length;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ hash >> 33;
}

constexpr uint64_t kHashSeed = 0x243F6A8885A308D3ull;

uint64_t HashOf(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint64_t hash = kHashSeed;
  size_t at = 0;
  for (; at + 8 <= n; at += 8) hash = Absorb(hash, Load8(p + at));
  if (at < n) hash = Absorb(hash, LoadPart(p + at, n - at));
  return FinishHash(hash, n);
}

// A number below `size` from the top bits of `hash`, spread evenly.
inline size_t IndexBelow(uint64_t hash, size_t size) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hash) * size) >>
                             64);
}

// Where a key's entry of lengths_by_key lies: other bits than the filter's.
inline size_t LengthsEntry(uint64_t key_hash, size_t size) {
  return IndexBelow(key_hash * 0xD6E8FEB86659FD93ull, size);
}

// The tier of an identity by its length. Identities of 6 bytes or more
// share one, keyed by up to 8 bytes: a start is then tested once, and 6
// bytes still set most words of a line apart.
int TierOf(size_t length) {
  return length == 1 ? 0 : length < 4 ? 1 : length < 6 ? 2 : 3;
}

}  // namespace

IdentityMatcher::IdentityMatcher(
    const std::vector<std::string_view>& identities,
    Instructions instructions) {
  size_t count[kTiers] = {};
  size_t shortest[kTiers] = {};
  size_t total = 0;
  for (std::string_view id : identities) {
    if (id.empty()) continue;
    const size_t length = id.size();
    longest_ = std::max(longest_, length);
    const int tier = TierOf(length);
    shortest[tier] =
        count[tier] == 0 ? length : std::min(shortest[tier], length);
    ++count[tier];
    ++total;
    const auto first = static_cast<unsigned char>(id[0]);
    first_bytes_[first] = true;
    if (first >= '0' && first <= '9') {
      digit_first_ = true;
    } else if (IsWordByte(first)) {
      letter_first_ = true;
    } else if (std::find(other_firsts_.begin(), other_firsts_.end(), first) ==
               other_firsts_.end()) {
      other_firsts_.push_back(first);
    }
  }
  // Each further byte is one more comparison per 16 bytes of every line.
  if (other_firsts_.size() > 4) {
    any_first_ = true;
    other_firsts_.clear();
  }
  MakeFirstByteGroups(identities);
  avx2_ = instructions == Instructions::kBest && CanScanAvx2();

  // The tiers in use, and the filter of each: about 16 bits or more per
  // identity, two of them set.
  int tier_at[kTiers];
  for (int t = 0; t < kTiers; ++t) {
    if (count[t] == 0) continue;
    tier_at[t] = tier_count_;
    Tier& tier = tiers_[tier_count_++];
    tier.key_length = static_cast<uint32_t>(std::min<size_t>(shortest[t], 8));
    tier.key_mask = tier.key_length == 8
                        ? ~uint64_t{0}
                        : (uint64_t{1} << (8 * tier.key_length)) - 1;
    const size_t words = std::bit_ceil(std::max<size_t>(1024, count[t] / 4));
    tier.filter.assign(words, 0);
    tier.shift = 64 - std::countr_zero(words);
    tier.lengths_by_key.assign(count[t], 0);
  }

  // At most three quarters of the set's entries are used.
  slots_.resize(total + total / 3 + 1);
  // About 16 bits per identity, one of them set.
  held_.assign(std::bit_ceil(std::max<size_t>(64, total / 4)), 0);
  for (std::string_view id : identities) {
    if (id.empty()) continue;
    const size_t length = id.size();
    Tier& tier = tiers_[tier_at[TierOf(length)]];
    const auto* bytes = reinterpret_cast<const unsigned char*>(id.data());
    const uint64_t key =
        KeyHash(LoadPart(bytes, std::min<size_t>(length, 8)) & tier.key_mask);
    tier.filter[key >> tier.shift] |= FilterBits(key);
    tier.lengths_by_key[LengthsEntry(key, tier.lengths_by_key.size())] |=
        uint32_t{1} << std::min<size_t>(length - tier.key_length, 31);
    if (length < 64) {
      tier.lengths |= uint64_t{1} << length;
    } else if (std::find(tier.long_lengths.begin(), tier.long_lengths.end(),
                         length) == tier.long_lengths.end()) {
      tier.long_lengths.push_back(static_cast<uint32_t>(length));
    }
    const uint64_t hash = HashOf(id);
    if (Holds(hash, bytes, length)) continue;  // the same identity again
    const size_t size = slots_.size();
    size_t at = IndexBelow(hash, size);
    while (slots_[at].bytes != nullptr) at = at + 1 == size ? 0 : at + 1;
    held_[hash >> 6 & (held_.size() - 1)] |= uint64_t{1} << (hash & 63);
    slots_[at] = Slot{id.data(), static_cast<uint32_t>(length),
                      static_cast<uint32_t>(hash)};
  }
  for (int t = 0; t < tier_count_; ++t) {
    std::sort(tiers_[t].long_lengths.begin(), tiers_[t].long_lengths.end());
  }
}

void IdentityMatcher::MakeFirstByteGroups(
    const std::vector<std::string_view>& identities) {
  // Per high half of a byte, the low halves that make a first byte.
  uint16_t lows_of[16] = {};
  for (std::string_view id : identities) {
    if (id.empty()) continue;
    const auto first = static_cast<unsigned char>(id[0]);
    lows_of[first >> 4] |= static_cast<uint16_t>(1u << (first & 15));
  }
  // Each distinct set of low halves is a group of its own, up to eight; the
  // last group takes all the sets left over, and so may let through bytes
  // that begin no identity.
  uint16_t group_lows[8] = {};
  int groups = 0;
  for (int high = 0; high < 16; ++high) {
    if (lows_of[high] == 0) continue;
    int group = 0;
    while (group < groups && group_lows[group] != lows_of[high]) ++group;
    if (group == groups) {
      if (groups < 8) {
        ++groups;
      } else {
        group = 7;
      }
    }
    group_lows[group] |= lows_of[high];
    high_groups_[high] |= static_cast<unsigned char>(1u << group);
  }
  for (int group = 0; group < groups; ++group) {
    for (int low = 0; low < 16; ++low) {
      if ((group_lows[group] >> low & 1) != 0) {
        low_groups_[low] |= static_cast<unsigned char>(1u << group);
      }
    }
  }
}

bool IdentityMatcher::Holds(uint64_t hash, const unsigned char* s,
                            size_t length) const {
  const size_t size = slots_.size();
  const auto tag = static_cast<uint32_t>(hash);
  for (size_t at = IndexBelow(hash, size);; at = at + 1 == size ? 0 : at + 1) {
    const Slot& slot = slots_[at];
    if (slot.bytes == nullptr) return false;
    if (slot.tag == tag && slot.length == length &&
        std::memcmp(slot.bytes, s, length) == 0) {
      return true;
    }
  }
}

bool IdentityMatcher::Verify(const Tier& tier, uint64_t key_hash,
                             const unsigned char* s,
                             const Window& window) const {
  const uint32_t by_key =
      tier.lengths_by_key[LengthsEntry(key_hash, tier.lengths_by_key.size())];
  if (by_key == 0) return false;
  const size_t room = static_cast<size_t>(window.end - s);
  // The tier's lengths that identities with these first bytes may have,
  // that fit before the window's end and end after window.after.
  const uint32_t key_length = tier.key_length;
  const bool longer = (by_key >> 31) != 0;
  uint64_t maybe = uint64_t{by_key & 0x7FFFFFFFu} << key_length;
  if (longer) maybe |= ~uint64_t{0} << (key_length + 31);
  uint64_t lengths = tier.lengths & maybe;
  if (room < 63) lengths &= (uint64_t{2} << room) - 1;
  if (window.after > s) {
    const size_t done = static_cast<size_t>(window.after - s);
    lengths = done >= 63 ? 0 : lengths & ~((uint64_t{2} << done) - 1);
  }
  uint64_t hash = kHashSeed;
  size_t words = 0;  // words of s in `hash`
  auto found = [&](size_t length) {
    const unsigned char* end = s + length;
    if (end == window.end ? !window.end_ok : kWordBytes[*end]) return false;
    for (; 8 * words + 8 <= length; ++words) {
      hash = Absorb(hash, Load8(s + 8 * words));
    }
    uint64_t whole = hash;
    const size_t tail = length - 8 * words;
    if (tail > 0) {
      const unsigned char* at = s + 8 * words;
      const uint64_t last = 8 * words + 8 <= room
                                ? Load8(at) & ((uint64_t{1} << (8 * tail)) - 1)
                                : LoadPart(at, tail);
      whole = Absorb(whole, last);
    }
    const uint64_t hash = FinishHash(whole, length);
    return (held_[hash >> 6 & (held_.size() - 1)] >> (hash & 63) & 1) != 0 &&
           Holds(hash, s, length);
  };
  while (lengths != 0) {
    const size_t length = static_cast<size_t>(std::countr_zero(lengths));
    lengths &= lengths - 1;
    if (found(length)) return true;
  }
  if (!longer) return false;
  for (const uint32_t length : tier.long_lengths) {
    if (length > room) break;
    if (s + length > window.after && found(length)) return true;
  }
  return false;
}

bool IdentityMatcher::TryStartNearEnd(const unsigned char* s,
                                      const Window& window) const {
  const size_t room = static_cast<size_t>(window.end - s);
  for (int t = 0; t < tier_count_; ++t) {
    const Tier& tier = tiers_[t];
    if (room < tier.key_length) continue;
    const uint64_t key = KeyHash(LoadPart(s, tier.key_length));
    if (FilterHas(tier.filter.data(), tier.shift, key) &&
        Verify(tier, key, s, window)) {
      return true;
    }
  }
  return false;
}

bool IdentityMatcher::TryBlockStarts(uint64_t candidates,
                                     const unsigned char* block,
                                     const unsigned char* real,
                                     const Window& window) const {
  if (tier_count_ == 1) {
    // The usual case, with the tier's fields at hand.
    const Tier& tier = tiers_[0];
    const uint64_t* filter = tier.filter.data();
    const int shift = tier.shift;
    const uint64_t key_mask = tier.key_mask;
    while (candidates != 0) {
      const int i = std::countr_zero(candidates);
      candidates &= candidates - 1;
      const uint64_t key = KeyHash(Load8(block + i) & key_mask);
      if (FilterHas(filter, shift, key) &&
          Verify(tier, key, real + i, window)) {
        return true;
      }
    }
    return false;
  }
  while (candidates != 0) {
    const int i = std::countr_zero(candidates);
    candidates &= candidates - 1;
    const uint64_t bytes = Load8(block + i);
    for (int t = 0; t < tier_count_; ++t) {
      const Tier& tier = tiers_[t];
      const uint64_t key = KeyHash(bytes & tier.key_mask);
      if (FilterHas(tier.filter.data(), tier.shift, key) &&
          Verify(tier, key, real + i, window)) {
        return true;
      }
    }
  }
  return false;
}

bool IdentityMatcher::LineHasIdentity(std::string_view line) const {
  if (tier_count_ == 0) return false;
  const auto* begin = reinterpret_cast<const unsigned char*>(line.data());
  const unsigned char* end = begin + line.size();
  return Scan(begin, end, false, Window{end, true, begin});
}

bool IdentityMatcher::Feed(const char* known, const char* from, const char* to,
                           bool at_line_end) const {
  if (tier_count_ == 0 || from >= to) return false;
  const auto* k = reinterpret_cast<const unsigned char*>(known);
  const auto* f = reinterpret_cast<const unsigned char*>(from);
  const auto* t = reinterpret_cast<const unsigned char*>(to);
  // A match that ends after `from` starts less than Longest() bytes before
  // it. When that reaches back to `known`, `known` lies less than Longest()
  // bytes back, so it is the line's first byte.
  const unsigned char* p =
      f - std::min(static_cast<size_t>(f - k), longest_ - 1);
  const bool word_before = p != k && kWordBytes[p[-1]];
  const bool end_ok = at_line_end || !kWordBytes[*t];
  return Scan(p, t, word_before, Window{t, end_ok, f});
}

}  // namespace la
