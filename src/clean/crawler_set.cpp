#include "clean/crawler_set.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "clean/identity_matcher.h"

namespace la {
namespace {

// Identities and stretches of a new one are hashed as polynomials modulo
// the prime 2^61 - 1, so that the hash of any stretch follows from the
// hashes of the new identity's prefixes in constant time.
constexpr uint64_t kModulus = (uint64_t{1} << 61) - 1;
constexpr uint64_t kBase = 0x5bd1e9955bd1e99;  // below the modulus

// x modulo kModulus. REQUIRES: x < 2^63.
uint64_t Modulo(uint64_t x) {
  x = (x & kModulus) + (x >> 61);
  return x >= kModulus ? x - kModulus : x;
}

uint64_t MultiplyModulo(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return Modulo((static_cast<uint64_t>(product) & kModulus) +
                static_cast<uint64_t>(product >> 61));
}

uint64_t Extend(uint64_t hash, unsigned char byte) {
  return Modulo(MultiplyModulo(hash, kBase) + byte + 1);
}

uint64_t PolynomialHash(std::string_view text) {
  uint64_t hash = 0;
  for (char c : text) hash = Extend(hash, static_cast<unsigned char>(c));
  return hash;
}

// The 32 bits kept in a slot; their top bits also choose the slot.
uint32_t TagOf(uint64_t hash) {
  return static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32);
}

size_t FirstSlot(uint32_t tag, size_t slots) {
  return tag >> (32 - std::countr_zero(slots));
}

constexpr size_t kFirstSlots = 16;

bool SetHolds(const ProgramState& state, uint64_t hash, std::string_view text) {
  const std::vector<uint64_t>& slots = state.CrawlerSlots;
  if (slots.empty()) return false;
  const uint32_t tag = TagOf(hash);
  const size_t mask = slots.size() - 1;
  for (size_t at = FirstSlot(tag, slots.size());; at = (at + 1) & mask) {
    const uint64_t slot = slots[at];
    if (slot == 0) return false;
    if (static_cast<uint32_t>(slot >> 32) == tag &&
        state.TextTable[static_cast<uint32_t>(slot)] == text) {
      return true;
    }
  }
}

void PutSlot(std::vector<uint64_t>& slots, uint64_t slot) {
  const size_t mask = slots.size() - 1;
  size_t at = FirstSlot(static_cast<uint32_t>(slot >> 32), slots.size());
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = slot;
}

}  // namespace

void ClearCrawlers(ProgramState& state) {
  state.TextTableCount = 0;
  state.CrawlerSlots.clear();
  state.CrawlerLengths.clear();
  state.CrawlerLengthUsed.clear();
}

void ReleaseCrawlerSet(ProgramState& state) {
  std::vector<uint64_t>().swap(state.CrawlerSlots);
  std::vector<uint32_t>().swap(state.CrawlerLengths);
  std::vector<bool>().swap(state.CrawlerLengthUsed);
}

bool CrawlerCovered(const ProgramState& state, std::string_view identity) {
  const std::vector<uint32_t>& lengths = state.CrawlerLengths;
  const size_t n = identity.size();
  if (lengths.empty() || n < lengths.front()) return false;
  const size_t longest = std::min<size_t>(lengths.back(), n);
  const auto* bytes = reinterpret_cast<const unsigned char*>(identity.data());

  std::vector<uint64_t> prefix(n + 1, 0);  // hash of the first k bytes
  for (size_t k = 0; k < n; ++k) prefix[k + 1] = Extend(prefix[k], bytes[k]);
  std::vector<uint64_t> power(longest + 1, 1);  // kBase^k
  for (size_t k = 1; k <= longest; ++k) {
    power[k] = MultiplyModulo(power[k - 1], kBase);
  }
  // The ends at which a whole word may stop: before a byte that does not
  // join a word, or at the end.
  auto may_end = [&](size_t end) {
    return end == n || !IsWordByte(bytes[end]);
  };
  std::vector<uint32_t> ends;
  for (size_t end = 1; end <= n; ++end) {
    if (may_end(end)) ends.push_back(static_cast<uint32_t>(end));
  }
  auto stored = [&](size_t from, size_t to) {
    const uint64_t hash = Modulo(
        prefix[to] + kModulus - MultiplyModulo(prefix[from], power[to - from]));
    return SetHolds(state, hash, identity.substr(from, to - from));
  };

  auto next_end = ends.begin();
  for (size_t from = 0; from < n; ++from) {
    if (from > 0 && IsWordByte(bytes[from - 1])) continue;
    while (next_end != ends.end() && *next_end <= from) ++next_end;
    const size_t limit = from + std::min(longest, n - from);
    const auto last_end = std::upper_bound(next_end, ends.end(), limit);
    // Whichever is fewer: the ends within reach, or the stored lengths.
    if (static_cast<size_t>(last_end - next_end) <= lengths.size()) {
      for (auto end = next_end; end != last_end; ++end) {
        if (state.CrawlerLengthUsed[*end - from] && stored(from, *end)) {
          return true;
        }
      }
    } else {
      for (const uint32_t length : lengths) {
        if (length > limit - from) break;
        if (may_end(from + length) && stored(from, from + length)) return true;
      }
    }
  }
  return false;
}

void StoreCrawler(ProgramState& state, std::string identity) {
  const size_t length = identity.size();
  const uint64_t hash = PolynomialHash(identity);
  const auto index = static_cast<uint64_t>(++state.TextTableCount);
  if (state.TextTable.size() <= index) state.TextTable.resize(index + 1);
  state.TextTable[index] = std::move(identity);

  std::vector<uint64_t>& slots = state.CrawlerSlots;
  // At most three quarters of the slots are used.
  if (static_cast<size_t>(state.TextTableCount) * 4 > slots.size() * 3) {
    std::vector<uint64_t> grown(std::max(kFirstSlots, slots.size() * 2), 0);
    for (const uint64_t slot : slots) {
      if (slot != 0) PutSlot(grown, slot);
    }
    slots.swap(grown);
  }
  PutSlot(slots, uint64_t{TagOf(hash)} << 32 | index);

  if (state.CrawlerLengthUsed.size() <= length) {
    state.CrawlerLengthUsed.resize(length + 1);
  }
  if (!state.CrawlerLengthUsed[length]) {
    state.CrawlerLengthUsed[length] = true;
    std::vector<uint32_t>& lengths = state.CrawlerLengths;
    lengths.insert(std::upper_bound(lengths.begin(), lengths.end(), length),
                   static_cast<uint32_t>(length));
  }
}

}  // namespace la
