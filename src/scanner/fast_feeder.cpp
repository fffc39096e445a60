#include "scanner/fast_feeder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "scanner/scanner.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace la::scanner_internal {
namespace {

constexpr std::string_view kAnonMarker = "anon-";

// Position of the first `c` in [p, end), or `end` when there is none. Most
// delimiters of a log line lie within a few dozen bytes of the previous one,
// so the search is inline: it looks at 16 bytes twice (enough for a time
// field or most host names), then at 64 bytes a time for the long stretches
// (the rest of a line after its path); the tail of a piece goes to memchr.
inline const char* FindByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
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
#endif
  if (p >= end) return end;
  const void* found = std::memchr(p, c, static_cast<size_t>(end - p));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

inline std::string_view Run(const char* from, const char* to) {
  return {from, static_cast<size_t>(to - from)};
}

#if defined(__SSE2__)
// The four classification flags of a path, found in the pass that looks for
// its end.
struct PathFlags {
  bool htm = false;
  bool txt = false;
  bool media = false;
  bool robots = false;
};

// Sets the flag of the searched text that starts at `at` ('.' or 'r'), if
// one does. Every searched text is free of spaces, so one that matches lies
// wholly before the space that ends the path; `end` only bounds the reads.
inline void LookAtDotOrR(const char* at, const char* end, PathFlags& flags) {
  if (*at == '.') {
    if (end - at < 4) return;
    const auto byte = [&](int i) {
      return static_cast<uint32_t>(static_cast<unsigned char>(at[i]));
    };
    const uint32_t three = byte(1) | byte(2) << 8 | byte(3) << 16;
    constexpr auto kThree = [](const char(&t)[4]) {
      return static_cast<uint32_t>(static_cast<unsigned char>(t[0])) |
             static_cast<uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
             static_cast<uint32_t>(static_cast<unsigned char>(t[2])) << 16;
    };
    switch (three) {
      case kThree("htm"):
        flags.htm = true;
        break;
      case kThree("txt"):
        flags.txt = true;
        break;
      case kThree("zip"):
      case kThree("avi"):
      case kThree("wmv"):
      case kThree("mp3"):
      case kThree("pdf"):
        flags.media = true;
        break;
      default:
        break;
    }
  } else if (end - at >= 6 && std::memcmp(at, "robots", 6) == 0) {
    flags.robots = true;
  }
}

// The space that ends a path starting at `p`, with the path's flags, in one
// pass of sixteen bytes at a time: `end` when no space lies in the whole
// sixteen-byte steps that fit before `end` (the caller then searches and
// classifies the usual way).
inline const char* FindPathEnd(const char* p, const char* end,
                               PathFlags& flags) {
  const __m128i space = _mm_set1_epi8(' ');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const uint32_t spaces =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
    uint32_t looks = DotOrRoMask(bytes);
    // Only the bytes before the first space belong to the path.
    if (spaces != 0) looks &= (spaces & (0 - spaces)) - 1;
    for (; looks != 0; looks &= looks - 1) {
      LookAtDotOrR(p + __builtin_ctz(looks), end, flags);
    }
    if (spaces != 0) return p + __builtin_ctz(spaces);
  }
  return end;
}
#endif

#if defined(__x86_64__)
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
                  (EqualAvx512(low, high, 'r') &
                   ((EqualAvx512(low, high, 'o') >> 1) | kLast));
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

// The flags of the searched texts.
constexpr unsigned kHtm = 1, kTxt = 2, kMedia = 4, kRobots = 8;

// Up to eight bytes as one number, the first in the lowest byte.
constexpr uint64_t Word(std::string_view text) {
  uint64_t word = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i]))
            << (8 * i);
  }
  return word;
}

// The extensions, found by a hash of their four bytes with the '.' that
// gives each its own slot of eight: one load and one comparison tell them
// from any other four bytes, without a branch on which they are.
struct Extension {
  uint32_t dot_and_three = 0;
  unsigned flag = 0;
};
constexpr int ExtensionSlot(uint32_t dot_and_three) {
  return static_cast<int>((dot_and_three * 0x8a05a7u) >> 29);
}
constexpr std::array<Extension, 8> kExtensions = [] {
  std::array<Extension, 8> table{};
  const std::pair<std::string_view, unsigned> extensions[] = {
      {".htm", kHtm},   {".txt", kTxt},   {".zip", kMedia}, {".avi", kMedia},
      {".wmv", kMedia}, {".mp3", kMedia}, {".pdf", kMedia}};
  for (const auto& [text, flag] : extensions) {
    Extension& slot = table[ExtensionSlot(static_cast<uint32_t>(Word(text)))];
    // Two extensions in one slot make the table unusable at compile time.
    if (slot.flag != 0) throw "extension hash collision";
    slot = {static_cast<uint32_t>(Word(text)), flag};
  }
  return table;
}();

// The flag of the searched text that starts at `at` (a '.' or an 'r'), or
// 0 when none does. Every searched text is free of spaces, so one that
// matches lies wholly before the space that ends the path.
// REQUIRES: eight bytes readable at `at`.
inline unsigned SearchedTextAt(const char* at) {
  uint64_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  const uint32_t four = static_cast<uint32_t>(bytes);
  const Extension& extension = kExtensions[ExtensionSlot(four)];
  const unsigned found = extension.dot_and_three == four ? extension.flag : 0;
  const bool robots = (bytes & 0xffff'ffff'ffffu) == Word("robots");
  return found | (robots ? kRobots : 0);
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

#endif

}  // namespace

#if defined(__x86_64__)
bool CanScanHead() {
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw");
}

HeadMasks ScanHead(const char* p) { return ScanHeadAvx512(p); }

FastFeeder::FastFeeder(ProgramState& state, int64_t offset)
    : state_(state), offset_(offset), scan_head_(CanScanHead()) {}

const char* FastFeeder::ParseHead(const char* p, const char*& line_feed) {
  const HeadMasks m = ScanHeadAvx512(p);
  const int token_end = FirstFrom(m.space, 0);
  const int open = FirstFrom(m.open, After(token_end));
  const int close = FirstFrom(m.close, After(open));
  const int path = FirstFrom(m.slash, After(close));
  const int path_end = FirstFrom(m.space, After(path));
  if (path_end == 127) return nullptr;

  ProgramState& s = state_;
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
  // predictable; what is found there is not.
  const WindowMask looks = m.dot_or_ro & Below(path_end) & ~Below(path);
  unsigned flags = 0;
  for (uint64_t low = static_cast<uint64_t>(looks); low != 0; low &= low - 1) {
    flags |= SearchedTextAt(p + __builtin_ctzll(low));
  }
  for (uint64_t high = static_cast<uint64_t>(looks >> 64); high != 0;
       high &= high - 1) {
    flags |= SearchedTextAt(p + 64 + __builtin_ctzll(high));
  }
  s.HtmFlag = (flags & kHtm) != 0;
  s.TxtFlag = (flags & kTxt) != 0;
  s.MediaFlag = (flags & kMedia) != 0;
  s.RobotsFlag = (flags & kRobots) != 0;
  // As for a path found by FindPathEnd: "index.html" adds ".htm" only.
  if (p[path_end - 1] == '/') {
    s.RecordPath += "index.html";
    s.HtmFlag = true;
  }
  line_feed = FirstLineFeed(m, path_end + 1, p);
  return p + path_end + 1;
}
#else
FastFeeder::FastFeeder(ProgramState& state, int64_t offset)
    : state_(state), offset_(offset) {}
#endif

void FastFeeder::Feed(std::string_view bytes) {
  if (!held_.empty()) {
    // A block started in the held bytes: complete its first five bytes so
    // that it can be tested, then feed them before the rest.
    const size_t take =
        std::min(kAnonMarker.size() - held_.size(), bytes.size());
    held_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (held_.size() < kAnonMarker.size()) return;
    const std::string held = std::move(held_);
    held_.clear();
    FeedTested(held);
  }
  FeedTested(bytes);
}

void FastFeeder::Finish() {
  // The log ended less than five bytes after a block start: that block is
  // too short to begin with "anon-", so its bytes are parsed as they are.
  if (held_.empty()) return;
  const std::string held = std::move(held_);
  held_.clear();
  Parse(held.data(), held.data() + held.size());
  offset_ += static_cast<int64_t>(held.size());
}

void FastFeeder::Parse(const char* p, const char* end) {
  int64_t at = offset_;
  if (skip_ > 0) {
    const int64_t n = std::min<int64_t>(skip_, end - p);
    skip_ -= n;
    p += n;
    at += n;
  }
  ParseRuns(p, end, at);
}

void FastFeeder::FeedTested(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    // The flag only ever goes from 0 to 1, so once it is set the block
    // starts need no more tests.
    if (state_.AnonymisedFormat) {
      Parse(p, end);
      offset_ += end - p;
      return;
    }
    // Parse up to the first block start that sets the flag, or that cannot
    // be tested yet because its five bytes are not all here.
    const char* stop = end;
    bool sets_flag = false;
    const int64_t first_block =
        (offset_ + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    for (int64_t block = first_block; block - offset_ < end - p;
         block += kBlockBytes) {
      const char* start = p + (block - offset_);
      if (end - start < static_cast<std::ptrdiff_t>(kAnonMarker.size())) {
        stop = start;
        break;
      }
      if (Run(start, start + kAnonMarker.size()) == kAnonMarker) {
        stop = start;
        sets_flag = true;
        break;
      }
    }
    Parse(p, stop);
    offset_ += stop - p;
    p = stop;
    if (sets_flag) {
      state_.AnonymisedFormat = 1;
    } else if (p < end) {
      held_.assign(p, end);
      return;
    }
  }
}

// The record parser over runs of bytes. Each state does what ParseLogChar
// does for every byte of a run that the state handles alike: it finds the
// byte that changes the state, appends the bytes before it to the field being
// collected (or drops them), and handles that byte as the state table says.
// A run cut by the end of the piece leaves the state as it is, with the bytes
// so far appended, so pieces may end anywhere.
//
// The switch only picks the state that the piece starts in; within the piece
// each state goes straight on to the next one. A state that takes a new byte
// first checks that the piece has one left.
void FastFeeder::ParseRuns(const char* p, const char* const end,
                           const int64_t at) {
  ProgramState& s = state_;
  const char* const base = p;
  const char* q;
  // Where the record's first token, and its path, begin when they begin in
  // this piece; null otherwise.
  const char* token_start = nullptr;
  const char* path_start = nullptr;
  if (p == end) return;
  switch (s.ParseState) {
    case 0:
      goto state_0;
    case 10:
      goto state_10;
    case 1:
      goto state_1;
    case 2:
      goto state_2;
    case 3:
      goto state_3;
    case 4:
      goto state_4;
    case 5:
      goto state_5;
    case 6:
      goto state_6;
    case 7:
      goto state_7;
    case 8:
      goto state_8;
    case 9:
      goto state_9;
    default:
      s.ParseState = 0;  // not a parser state: the byte is dropped
      if (++p == end) return;
      goto state_0;
  }

state_0:  // start of a record
#if defined(__x86_64__)
  if (scan_head_ && !s.AnonymisedFormat && end - p >= kLineWindowBytes) {
    // The common case: the record's head lies within its first bytes, and
    // mostly its line feed too.
    const char* line_feed;
    if (const char* next = ParseHead(p, line_feed)) {
      if (line_feed != nullptr) {
        s.ParseState = 100;
        last_record_end_ = at + (line_feed + 1 - base);
        DispatchRecord(s);  // state 100: dispatch, then back to 0
        if ((p = line_feed + 1) == end) return;
        goto state_0;
      }
      // The line goes on past the window, where state 9 looks on.
      s.ParseState = 9;
      p = std::max(next, p + kLineWindowBytes);
      goto state_9;
    }
  }
#endif
  ClearRecordFields(s);
  if (s.AnonymisedFormat) {
    s.ParseState = 10;  // the first byte is dropped unexamined
    if (++p == end) return;
    goto state_10;
  }
  s.ParseState = 2;  // the byte is handled again by state 2
  token_start = p;
  goto state_2;

state_10:  // skip the prefix of an anonymised token, up to "-"
  q = FindByte(p, end, '-');
  if (q == end) return;
  s.ParseState = 1;
  if ((p = q + 1) == end) return;
  goto state_1;

state_1:  // anonymised address part, up to "."
  q = FindByte(p, end, '.');
  AppendRun(s.RecordAddress, Run(p, q));
  if (q == end) return;
  s.ParseState = 2;
  if ((p = q + 1) == end) return;
  goto state_2;

state_2:  // first token or host part, up to " "
  q = FindByte(p, end, ' ');
  if (token_start != nullptr && end - q > 1 &&
      q - token_start <= static_cast<std::ptrdiff_t>(kMaxFieldBytes)) {
    // A plain first token and the byte after its space, all in this piece:
    // the byte after the space has the format of the token, and state 3
    // decides on the token as it lies in the piece. That byte is handled
    // again by state 4.
    DecidePlainToken(s, Run(token_start, q));
    token_start = nullptr;
    s.ParseState = 4;
    p = q + 1;
    goto state_4;
  }
  token_start = nullptr;
  AppendRun(s.RecordHost, Run(p, q));
  if (q == end) return;
  s.ParseState = 3;
  if ((p = q + 1) == end) return;
  goto state_3;

state_3:  // first token complete
  DecideFirstToken(s);
  s.ParseState = 4;
  if (s.AnonymisedFormat) {
    if (++p == end) return;  // the byte is dropped unexamined
  }
  goto state_4;  // in the plain format the byte is handled again by state 4

state_4:  // wait for "["
  q = FindByte(p, end, '[');
  if (q == end) return;
  s.ParseState = 5;
  if ((p = q + 1) == end) return;
  goto state_5;

state_5:  // time, up to "]"
  q = FindByte(p, end, ']');
  AppendRun(s.RecordTime, Run(p, q));
  if (q == end) return;
  s.ParseState = 6;
  if ((p = q + 1) == end) return;
  goto state_6;

state_6:  // wait for "/", which starts the path
  q = FindByte(p, end, '/');
  if (q == end) return;
  s.ParseState = 7;
  if ((p = q + 1) == end) {
    s.RecordPath.assign(1, '/');
    return;
  }
  path_start = q;
  goto state_7;

state_7:  // path, up to " "
#if defined(__SSE2__)
  if (path_start != nullptr) {
    // The common case: the path and the byte after its space lie in this
    // piece, and one pass finds the space and classifies the path.
    PathFlags flags;
    q = FindPathEnd(p, end, flags);
    if (end - q > 1 &&
        q - path_start <= static_cast<std::ptrdiff_t>(kMaxFieldBytes)) {
      s.RecordPath.assign(path_start, static_cast<size_t>(q - path_start));
      s.HtmFlag = flags.htm;
      s.TxtFlag = flags.txt;
      s.MediaFlag = flags.media;
      s.RobotsFlag = flags.robots;
      // None of the searched texts holds a "/", so none runs from the path
      // into the "index.html" appended to it, which holds ".htm" only.
      if (q[-1] == '/') {
        s.RecordPath += "index.html";
        s.HtmFlag = true;
      }
      path_start = nullptr;
      s.ParseState = 9;
      p = q + 1;
      goto state_9;
    }
  }
#endif
  q = FindByte(p, end, ' ');
  if (path_start != nullptr) {
    if (end - q > 1 &&
        q - path_start <= static_cast<std::ptrdiff_t>(kMaxFieldBytes)) {
      // The whole path and the byte after its space, which runs state 8,
      // are in this piece: the path is classified where it lies, and that
      // byte goes on to state 9.
      SetPathAndClassify(s, Run(path_start, q),
                         static_cast<size_t>(end - path_start));
      path_start = nullptr;
      s.ParseState = 9;
      p = q + 1;
      goto state_9;
    }
    s.RecordPath.assign(1, '/');
    path_start = nullptr;
  }
  AppendRun(s.RecordPath, Run(p, q));
  if (q == end) return;
  s.ParseState = 8;
  if ((p = q + 1) == end) return;
  goto state_8;

state_8:  // path complete
  ClassifyRequest(s);
  s.ParseState = 9;  // the byte is handled again by state 9
  goto state_9;

state_9:  // rest of the line, up to the line feed
  q = FindByte(p, end, '\n');
  if (q == end) return;
  s.ParseState = 100;
  last_record_end_ = at + (q + 1 - base);
  DispatchRecord(s);  // state 100: dispatch, then back to 0
  if ((p = q + 1) == end) return;
  goto state_0;
}

}  // namespace la::scanner_internal
