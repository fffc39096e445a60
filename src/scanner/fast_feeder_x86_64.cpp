// The fast feeder's SIMD searches on x86-64: SSE2, which every x86-64
// processor has, searches sixteen bytes at a time; with AVX-512 (BW) the head
// of a record is also parsed from a window of its first bytes
// (fast_feeder_x86_64.h). Built only for x86-64, and not with LA_PORTABLE;
// the portable searches in run_parser.h are the twin of all of it.
#include "scanner/fast_feeder_x86_64.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "scanner/fast_feeder.h"
#include "scanner/path_rules.h"
#include "scanner/plain_records.h"
#include "scanner/run_parser.h"

namespace la::scanner_internal {
namespace {

// Up to eight bytes as one number, the first in the lowest byte.
constexpr uint64_t Word(std::string_view text) {
  uint64_t word = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i]))
            << (8 * i);
  }
  return word;
}

// The searched extensions by a hash of their four bytes (the '.' and three)
// that gives each a slot of its own: one load and one comparison tell them
// from any other four bytes, without a branch on which they are. The hash
// multiplies by the first number from a fixed start that does that, found
// at compile time, so that a new extension needs no new number.
struct ExtensionSlot {
  uint32_t four = 0;
  unsigned bit = 0;
};
constexpr int kExtensionCount =
    static_cast<int>(std::size(kSearchedExtensions));
constexpr int kSlotBits =
    kExtensionCount <= 2 ? 1 : std::bit_width(unsigned{kExtensionCount - 1});

constexpr int SlotOf(uint32_t four, uint32_t multiplier) {
  return static_cast<int>((four * multiplier) >> (32 - kSlotBits));
}

constexpr bool GivesEachItsSlot(uint32_t multiplier) {
  bool taken[1 << kSlotBits] = {};
  for (const SearchedExtension& extension : kSearchedExtensions) {
    const int slot =
        SlotOf(static_cast<uint32_t>(Word(extension.text)), multiplier);
    if (taken[slot]) return false;
    taken[slot] = true;
  }
  return true;
}

constexpr uint32_t kSlotMultiplier = [] {
  uint32_t multiplier = 0x8a05a7u;
  for (int tries = 0; tries < 100000; ++tries, multiplier += 2) {
    if (GivesEachItsSlot(multiplier)) return multiplier;
  }
  return 0u;
}();
static_assert(kSlotMultiplier != 0,
              "no hash gives each searched extension a slot of its own (is "
              "one listed twice?)");

constexpr std::array<ExtensionSlot, (1 << kSlotBits)> kExtensionSlots = [] {
  std::array<ExtensionSlot, (1 << kSlotBits)> slots{};
  for (const SearchedExtension& extension : kSearchedExtensions) {
    const auto four = static_cast<uint32_t>(Word(extension.text));
    slots[SlotOf(four, kSlotMultiplier)] = {four, extension.bit};
  }
  return slots;
}();

static_assert(kRobotsText.size() <= 8);
constexpr uint64_t kRobotsWord = Word(kRobotsText);
constexpr uint64_t kRobotsMask =
    kRobotsText.size() == 8 ? ~uint64_t{0}
                            : (uint64_t{1} << (8 * kRobotsText.size())) - 1;

// SearchedTextsAtStart of the bytes at `at`, by the hash.
// REQUIRES: eight bytes readable at `at`.
inline unsigned SearchedTextsAtWord(const char* at) {
  uint64_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  const auto four = static_cast<uint32_t>(bytes);
  const ExtensionSlot& slot = kExtensionSlots[SlotOf(four, kSlotMultiplier)];
  const unsigned found = slot.four == four ? slot.bit : 0;
  return found | ((bytes & kRobotsMask) == kRobotsWord ? kRobotsBit : 0);
}

// Bit i set for each byte among the sixteen `bytes` where a searched text
// may start: each '.', and each 'r' followed by 'o' (or the last of the
// sixteen, whatever follows it).
inline uint32_t DotOrRoMask(__m128i bytes) {
  const auto equal = [bytes](char c) {
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
  };
  return equal('.') |
         (equal(kRobotsText[0]) & ((equal(kRobotsText[1]) >> 1) | 0x8000u));
}

// Position of the first `c` in [p, end), or `end` when there is none. Most
// delimiters of a log line lie within a few dozen bytes of the previous one,
// so the search is inline: it looks at 16 bytes twice (enough for a time
// field or most host names), then at 64 bytes a time for the long stretches
// (the rest of a line after its path); the tail of a piece goes to memchr.
inline const char* FindByteSse2(const char* p, const char* end, char c) {
  const __m128i needle = _mm_set1_epi8(c);
  auto match16 = [&](const char* at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                          needle);
  };
  if (end - p >= 32) {
    const int mask = _mm_movemask_epi8(match16(p));
    if (mask != 0) return p + __builtin_ctz(mask);
    const int mask2 = _mm_movemask_epi8(match16(p + 16));
    if (mask2 != 0) return p + 16 + __builtin_ctz(mask2);
    p += 32;
  }
  while (end - p >= 64) {
    const __m128i m0 = match16(p);
    const __m128i m1 = match16(p + 16);
    const __m128i m2 = match16(p + 32);
    const __m128i m3 = match16(p + 48);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
    if (_mm_movemask_epi8(any) != 0) {
      const uint64_t mask =
          static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m0))) |
          static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m1)))
              << 16 |
          static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m2)))
              << 32 |
          static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m3)))
              << 48;
      return p + __builtin_ctzll(mask);
    }
    p += 64;
  }
  while (end - p >= 16) {
    const int mask = _mm_movemask_epi8(match16(p));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
  return PortableSearch::FindByte(p, end, c);
}

// The bits of the searched texts that start at `at`. Every searched text is
// free of spaces, so one that matches lies wholly before the space that ends
// the path; `end` only bounds the reads.
inline unsigned SearchedTextsAt(const char* at, const char* end) {
  if (end - at >= 8) return SearchedTextsAtWord(at);
  return SearchedTextsAtStart(Run(at, end));
}

// The space that ends a path, with the path's searched-text bits, in one
// pass of sixteen bytes at a time; the last bytes of the piece, fewer than
// sixteen, the portable way. Always inline: a call passes `bits` through
// memory, and the record parser waits on it.
[[gnu::always_inline]] inline const char* FindPathEndSse2(const char* p,
                                                          const char* end,
                                                          unsigned& bits) {
  const __m128i space = _mm_set1_epi8(' ');
  bits = 0;
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const uint32_t spaces =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
    uint32_t looks = DotOrRoMask(bytes);
    // Only the bytes before the first space belong to the path.
    if (spaces != 0) looks &= (spaces & (0 - spaces)) - 1;
    for (; looks != 0; looks &= looks - 1) {
      bits |= SearchedTextsAt(p + __builtin_ctz(looks), end);
    }
    if (spaces != 0) return p + __builtin_ctz(spaces);
  }
  unsigned tail_bits;
  const char* space_at = PortableSearch::FindPathEnd(p, end, tail_bits);
  bits |= tail_bits;
  return space_at;
}

// The window's masks from the 64-bit masks of its two halves.
inline WindowMask Join(uint64_t low, uint64_t high) {
  return static_cast<WindowMask>(high) << 64 | low;
}

__attribute__((target("avx512f,avx512bw"))) inline WindowMask EqualAvx512(
    __m512i low, __m512i high, char c) {
  const __m512i needle = _mm512_set1_epi8(c);
  return Join(_mm512_cmpeq_epi8_mask(low, needle),
              _mm512_cmpeq_epi8_mask(high, needle));
}

__attribute__((target("avx512f,avx512bw"))) HeadMasks ScanHeadAvx512(
    const char* p) {
  const __m512i low = _mm512_loadu_si512(p);
  const __m512i high = _mm512_loadu_si512(p + 64);
  const __m512i nine = _mm512_set1_epi8('9');
  constexpr WindowMask kLast = static_cast<WindowMask>(1) << 127;
  HeadMasks out;
  out.space = EqualAvx512(low, high, ' ') | kLast;
  out.open = EqualAvx512(low, high, '[') | kLast;
  out.close = EqualAvx512(low, high, ']') | kLast;
  out.slash = EqualAvx512(low, high, '/') | kLast;
  // An 'r' in the window's last byte counts whatever follows it.
  out.dot_or_ro = EqualAvx512(low, high, '.') |
                  (EqualAvx512(low, high, kRobotsText[0]) &
                   ((EqualAvx512(low, high, kRobotsText[1]) >> 1) | kLast));
  out.above_nine = Join(_mm512_cmpgt_epu8_mask(low, nine),
                        _mm512_cmpgt_epu8_mask(high, nine));
  out.dash = EqualAvx512(low, high, '-');
  const __m512i line_feed = _mm512_set1_epi8('\n');
  out.line_feed[0] = _mm512_cmpeq_epi8_mask(low, line_feed);
  out.line_feed[1] = _mm512_cmpeq_epi8_mask(high, line_feed);
  for (int w = 2; w < kLineWindowWords; ++w) {
    out.line_feed[w] =
        _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 64 * w), line_feed);
  }
  return out;
}

// The position of the first bit of `m` at or after bit `from`.
// REQUIRES: bit 127 of `m` is set; `from` <= 127.
inline int FirstFrom(WindowMask m, int from) {
  m &= ~static_cast<WindowMask>(0) << from;
  const uint64_t low = static_cast<uint64_t>(m);
  const uint64_t high = static_cast<uint64_t>(m >> 64);
  return low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high);
}

// Where the search for the next delimiter starts after one at `at`: the byte
// after it, or byte 127 again when the last one was not in the window.
inline int After(int at) { return at + (at < 127 ? 1 : 0); }

// `n`, with what the compiler knows of its value forgotten. Knowing that a
// copy is shorter than the window, it would copy with "rep movs", which
// takes far longer to start than the library's memcpy takes for a field.
inline size_t Opaque(size_t n) {
  asm("" : "+r"(n));
  return n;
}

// Sets a field to the `n` bytes at `from`. Clearing and appending does less
// work than assigning, which allows for bytes that overlap the field's own.
// A field of up to 64 bytes (nearly every one) takes 64 bytes and is cut to
// its size: a copy of a size the compiler knows is done in a few moves,
// while one of a size it does not know goes through the library's memcpy.
// REQUIRES: 64 bytes readable at `from`.
inline void SetField(std::string& field, const char* from, int n) {
  constexpr int kShort = 64;
  field.clear();
  if (n <= kShort) {
    field.append(from, kShort);
    field.resize(static_cast<size_t>(n));
  } else {
    field.append(from, Opaque(static_cast<size_t>(n)));
  }
}

// The bits of the bytes before byte `n` (n <= 127).
inline WindowMask Below(int n) { return (static_cast<WindowMask>(1) << n) - 1; }

// The first line feed of the window at or after byte `from`, or null.
// REQUIRES: `from` < 128.
inline const char* FirstLineFeed(const HeadMasks& m, int from, const char* p) {
  uint64_t words[kLineWindowWords];
  std::memcpy(words, m.line_feed, sizeof words);
  const WindowMask first = Join(words[0], words[1]) & ~Below(from);
  words[0] = static_cast<uint64_t>(first);
  words[1] = static_cast<uint64_t>(first >> 64);
  // The first word with a line feed, without a branch per word.
  unsigned found = 1u << kLineWindowWords;
  for (int w = 0; w < kLineWindowWords; ++w) {
    found |= (words[w] != 0 ? 1u : 0u) << w;
  }
  const int w = __builtin_ctz(found);
  if (w == kLineWindowWords) return nullptr;
  return p + 64 * w + __builtin_ctzll(words[w]);
}

// The head of the plain record at `p`, from the window's masks `m`: ParseHead
// as run_parser.h describes it.
inline const char* ParseHeadFrom(const HeadMasks& m, ProgramState& s,
                                 const char* p, const char*& line_feed) {
  const int token_end = FirstFrom(m.space, 0);
  const int open = FirstFrom(m.open, After(token_end));
  const int close = FirstFrom(m.close, After(open));
  const int path = FirstFrom(m.slash, After(close));
  const int path_end = FirstFrom(m.space, After(path));
  if (path_end == 127) return nullptr;

  const WindowMask token = Below(token_end);
  s.FirstTokenAnonymised = false;
  if ((m.above_nine & token) != 0) {
    s.RecordAddress.clear();
    SetField(s.RecordHost, p, token_end);
  } else {
    s.RecordHost.clear();
    SetField(s.RecordAddress, p, token_end);
    if ((m.dash & token) != 0) ReplaceDashesWithDots(s.RecordAddress);
  }
  SetField(s.RecordTime, p + open + 1, close - open - 1);
  SetField(s.RecordPath, p + path, path_end - path);
  // The places in the path to look at: mostly one, so the loops are
  // predictable; what is found there is not. The window is followed by
  // more readable bytes than a look reads.
  static_assert(kLineWindowBytes >= kHeadWindowBytes + 8);
  const WindowMask looks = m.dot_or_ro & Below(path_end) & ~Below(path);
  unsigned bits = 0;
  for (uint64_t low = static_cast<uint64_t>(looks); low != 0; low &= low - 1) {
    bits |= SearchedTextsAtWord(p + __builtin_ctzll(low));
  }
  for (uint64_t high = static_cast<uint64_t>(looks >> 64); high != 0;
       high &= high - 1) {
    bits |= SearchedTextsAtWord(p + 64 + __builtin_ctzll(high));
  }
  CompleteClassifiedPath(s, bits);
  line_feed = FirstLineFeed(m, path_end + 1, p);
  // State 9 goes on after the bytes the window showed free of line feeds.
  return line_feed != nullptr ? p + path_end + 1 : p + kLineWindowBytes;
}

// ParseHeadFrom with the masks of the window at `p`. Out of line: inlined
// into the run parser, it makes the scan slower.
[[gnu::noinline]] const char* ParseHeadAvx512(ProgramState& s, const char* p,
                                              const char*& line_feed) {
  return ParseHeadFrom(ScanHeadAvx512(p), s, p, line_feed);
}

// ParseLineHead (fast_feeder.h) from the window at `p`.
const char* ParseLineHeadAvx512(ProgramState& s, const char* p,
                                const char* end) {
  const HeadMasks m = ScanHeadAvx512(p);
  // The common head: a first token and two more, none of them empty, each
  // after one space, then " [".
  const int first_end = FirstFrom(m.space, 0);
  if (first_end == 0 || first_end > 123) return nullptr;
  const int second_end = FirstFrom(m.space, first_end + 1);
  if (second_end == first_end + 1 || second_end > 124) return nullptr;
  const int third_end = FirstFrom(m.space, second_end + 1);
  if (third_end == second_end + 1 || third_end > 125) return nullptr;
  if (((m.open >> (third_end + 1)) & 1) == 0) return nullptr;
  const char* line_feed;
  const char* const next = ParseHeadFrom(m, s, p, line_feed);
  if (next == nullptr) return nullptr;
  // The head must end before the line does: no line feed lies within it.
  // It ends at the space before `next` when a line feed follows it in the
  // window; else within the window's first 127 bytes, where any line feed
  // then lies within the head.
  const int head_end = line_feed != nullptr ? static_cast<int>(next - p) : 127;
  if ((Join(m.line_feed[0], m.line_feed[1]) & Below(head_end)) != 0) {
    return nullptr;
  }
  if (line_feed == nullptr) {
    // The line goes on past the window.
    const char* const rest = p + kLineWindowBytes;
    line_feed = static_cast<const char*>(
        std::memchr(rest, '\n', static_cast<size_t>(end - rest)));
  }
  return line_feed;
}

// The line feed that ends the rest of a line, with the rest's quotes and
// whether it holds a backslash, in one pass of sixteen bytes at a time; the
// last bytes of the piece, fewer than sixteen, the portable way.
inline const char* FindRestEndSse2(const char* p, const char* end,
                                   RestMarks& marks) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  marks = RestMarks();
  const char* const start = p;
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = [bytes](__m128i c) {
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c)));
    };
    const uint32_t line_feeds = mask(line_feed);
    // Only the bytes before the line feed belong to the rest.
    const uint32_t before =
        line_feeds != 0 ? (line_feeds & (0 - line_feeds)) - 1 : 0xffffu;
    if ((mask(backslash) & before) != 0) marks.backslash = true;
    for (uint32_t quotes = mask(quote) & before; quotes != 0;
         quotes &= quotes - 1) {
      marks.Quote(static_cast<uint32_t>(p - start + __builtin_ctz(quotes)));
    }
    if (line_feeds != 0) return p + __builtin_ctz(line_feeds);
  }
  RestMarks tail;
  const char* const line_feed_at = PortableSearch::FindRestEnd(p, end, tail);
  marks.backslash = marks.backslash || tail.backslash;
  for (int i = 0; i < tail.count; ++i) {
    marks.Quote(static_cast<uint32_t>(p - start) + tail.quotes[i]);
  }
  if (tail.more_quotes) marks.more_quotes = true;
  return line_feed_at;
}

struct Sse2Search {
  static const char* FindByte(const char* p, const char* end, char c) {
    return FindByteSse2(p, end, c);
  }
  static const char* FindRestEnd(const char* p, const char* end,
                                 RestMarks& marks) {
    return FindRestEndSse2(p, end, marks);
  }
  [[gnu::always_inline]] static const char* FindPathEnd(const char* p,
                                                        const char* end,
                                                        unsigned& bits) {
    return FindPathEndSse2(p, end, bits);
  }
  static constexpr bool kHeadWindow = false;
};

struct Avx512Search : Sse2Search {
  static constexpr bool kHeadWindow = true;
  static constexpr int kHeadWindowReadable = kLineWindowBytes;
  static const char* ParseHead(ProgramState& state, const char* p,
                               const char*& line_feed) {
    return ParseHeadAvx512(state, p, line_feed);
  }
};

}  // namespace

bool CanScanHead() {
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw");
}

HeadMasks ScanHead(const char* p) { return ScanHeadAvx512(p); }

LineHeadParser BestLineHeadParser() {
  static_assert(kLineWindowBytes <= kLineHeadReadable);
  return CanScanHead() ? ParseLineHeadAvx512 : nullptr;
}

std::span<const ScanInstructions> AvailableScanInstructions() {
  static constexpr ScanInstructions kAll[] = {ScanInstructions::kPortable,
                                              ScanInstructions::kSse2,
                                              ScanInstructions::kAvx512};
  static const size_t count = CanScanHead() ? 3 : 2;
  return {kAll, count};
}

// With every field of the record, the head is never taken from a window:
// the fields' work outweighs what the window would save.
void FastFeeder::ParseRunsSimd(const char* p, const char* end, int64_t at) {
  if (state_.FullRecords) {
    ParseRunsWith<Sse2Search, true>(p, end, at);
  } else if (instructions_ == ScanInstructions::kAvx512) {
    ParseRunsWith<Avx512Search>(p, end, at);
  } else {
    ParseRunsWith<Sse2Search>(p, end, at);
  }
}

const char* KeepPlainRecords(ScanInstructions instructions, const char* p,
                             const char* end, HandedRecords& out,
                             PlainRecordTexts& texts) {
  if (instructions == ScanInstructions::kPortable) {
    return KeepPlainRecordsWith<PortableSearch>(p, end, out, texts);
  }
  return KeepPlainRecordsWith<Sse2Search>(p, end, out, texts);
}

}  // namespace la::scanner_internal
