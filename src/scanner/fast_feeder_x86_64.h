// Internal to the fast feeder on x86-64: the window of a record's first
// bytes that its head is parsed from with AVX-512. Exposed for the test of
// the window's masks.
//
// The head of a record (its first token, time and path) mostly lies within
// its first 128 bytes, and the whole line within its first 320. Looking at
// all of them at once gives every delimiter of the line, and the bytes the
// head's decisions look at, without a search per field whose length the
// processor cannot predict. It takes AVX-512 (BW) to make the masks cheaply
// enough: with AVX2 or SSE2 they cost more than the searches they replace,
// and the feeder searches field by field instead.
#pragma once

#include <cstdint>

namespace la::scanner_internal {

inline constexpr int kHeadWindowBytes = 128;
inline constexpr int kLineWindowWords = 5;
inline constexpr int kLineWindowBytes = 64 * kLineWindowWords;

// Bit i stands for byte i of the window.
using WindowMask = unsigned __int128;

// Where the bytes of the window lie. Bit 127 of the four delimiter masks is
// always set, so that a search for the next delimiter always finds one: byte
// 127 stands for "not in the window".
struct HeadMasks {
  WindowMask space;       // ' '
  WindowMask open;        // '['
  WindowMask close;       // ']'
  WindowMask slash;       // '/'
  WindowMask dot_or_ro;   // '.', and 'r' followed by 'o' or last in the window:
                          // the places a searched text may start
  WindowMask above_nine;  // bytes greater than '9' (from 128 up too)
  WindowMask dash;        // '-'
  // '\n' among the kLineWindowBytes bytes, 64 to a word.
  uint64_t line_feed[kLineWindowWords];
};

// Whether the processor has the instructions ScanHead takes.
bool CanScanHead();

// The masks of the kLineWindowBytes bytes at `p`.
// REQUIRES: CanScanHead().
HeadMasks ScanHead(const char* p);

}  // namespace la::scanner_internal
