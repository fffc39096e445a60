#include "scanner/fast_feeder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "scanner/scanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace la::scanner_internal {
namespace {

constexpr std::string_view kAnonMarker = "anon-";

// Position of the first `c` in [p, end), or `end` when there is none. Most
// delimiters of a log line lie within a few dozen bytes of the previous one,
// so the search compares 32 bytes at a time inline instead of calling memchr
// for every field; the tail of a piece goes to memchr.
inline const char* FindByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  while (end - p >= 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const uint32_t mask =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, needle))) |
        (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, needle)))
         << 16);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
#endif
  if (p >= end) return end;
  const void* found = std::memchr(p, c, static_cast<size_t>(end - p));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

inline std::string_view Run(const char* from, const char* to) {
  return {from, static_cast<size_t>(to - from)};
}

}  // namespace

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
  ParseRuns(held.data(), held.data() + held.size());
  offset_ += static_cast<int64_t>(held.size());
}

void FastFeeder::FeedTested(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    // The flag only ever goes from 0 to 1, so once it is set the block
    // starts need no more tests.
    if (state_.AnonymisedFormat) {
      ParseRuns(p, end);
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
    ParseRuns(p, stop);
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

// The record parser over runs of bytes. Each case does what ParseLogChar does
// for every byte of a run that its state handles alike: it finds the byte
// that changes the state, appends the bytes before it to the field being
// collected (or drops them), and handles that byte as the state table says.
// A run cut by the end of a piece leaves the state as it is, with the bytes
// so far appended, so pieces may end anywhere.
void FastFeeder::ParseRuns(const char* p, const char* const end) {
  ProgramState& s = state_;
  while (p < end) {
    switch (s.ParseState) {
      case 0:
        ClearRecordFields(s);
        if (s.AnonymisedFormat) {
          s.ParseState = 10;  // the first byte is dropped unexamined
          ++p;
          break;
        }
        s.ParseState = 2;
        [[fallthrough]];  // the byte is handled again by state 2
      case 2: {
        const char* q = FindByte(p, end, ' ');
        AppendRun(s.RecordHost, Run(p, q));
        if (q == end) return;
        p = q + 1;
        s.ParseState = 3;
        break;
      }
      case 10: {
        const char* q = FindByte(p, end, '-');
        if (q == end) return;
        p = q + 1;
        s.ParseState = 1;
        break;
      }
      case 1: {
        const char* q = FindByte(p, end, '.');
        AppendRun(s.RecordAddress, Run(p, q));
        if (q == end) return;
        p = q + 1;
        s.ParseState = 2;
        break;
      }
      case 3:
        DecideFirstToken(s);
        s.ParseState = 4;
        if (s.AnonymisedFormat) {
          ++p;  // the byte is dropped unexamined
          break;
        }
        [[fallthrough]];  // the byte is handled again by state 4
      case 4: {
        const char* q = FindByte(p, end, '[');
        if (q == end) return;
        p = q + 1;
        s.ParseState = 5;
        break;
      }
      case 5: {
        const char* q = FindByte(p, end, ']');
        AppendRun(s.RecordTime, Run(p, q));
        if (q == end) return;
        p = q + 1;
        s.ParseState = 6;
        break;
      }
      case 6: {
        const char* q = FindByte(p, end, '/');
        if (q == end) return;
        s.RecordPath.assign(1, '/');
        p = q + 1;
        s.ParseState = 7;
        break;
      }
      case 7: {
        const char* q = FindByte(p, end, ' ');
        AppendRun(s.RecordPath, Run(p, q));
        if (q == end) return;
        p = q + 1;
        s.ParseState = 8;
        break;
      }
      case 8:
        ClassifyRequest(s);
        s.ParseState = 9;
        [[fallthrough]];  // the byte is handled again by state 9
      case 9: {
        const char* q = FindByte(p, end, '\n');
        if (q == end) return;
        p = q + 1;
        s.ParseState = 100;
        DispatchRecord(s);  // state 100: dispatch, then back to 0
        break;
      }
      default:
        s.ParseState = 0;
        ++p;
        break;
    }
  }
}

}  // namespace la::scanner_internal
