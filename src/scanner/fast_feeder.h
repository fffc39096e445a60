// Internal to the scanner: the run-at-a-time feeder that ScanLogFile uses,
// and the record steps it shares with the per-byte parser. Exposed for the
// scanner's tests, the fuzz target and the benchmarks; commands use
// scanner.h.
//
// FastFeeder gives exactly the records that ParseLogChar gives when the same
// bytes are fed through FeedBlock in 1000-byte blocks: the same fields, the
// same flags, the same calls of the record action in the same order. It gets
// there by handling whole runs of bytes at once. In every state the parser
// either drops or appends each byte until one delimiter byte turns up (" ",
// "-", ".", "[", "]", "/" or the line feed, one per state), so a state's work
// over a run of non-delimiters is "append the run" or "skip the run", and the
// feeder jumps straight to the delimiter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/program_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace la::scanner_internal {

#if defined(__SSE2__)
// Bit i set for each '.' among the sixteen `bytes`, and for each 'r' that may
// start "robots": one followed by 'o', or the last of the sixteen (whatever
// follows it). The places a path's classification looks at.
inline uint32_t DotOrRoMask(__m128i bytes) {
  const auto equal = [bytes](char c) {
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
  };
  return equal('.') | (equal('r') & ((equal('o') >> 1) | 0x8000u));
}
#endif

// Replaces every '-' in `text` by '.'.
void ReplaceDashesWithDots(std::string& text);

#if defined(__x86_64__)
// The head of a record (its first token, time and path) mostly lies within
// its first 128 bytes, and the whole line within its first 320. Looking at
// all of them at once gives every delimiter of the line, and the bytes the
// head's decisions look at, without a search per field whose length the
// processor cannot predict. It takes AVX-512 (BW) to make the masks cheaply
// enough: with AVX2 or SSE2 they cost more than the searches they replace,
// and the feeder searches field by field instead.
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
  WindowMask dot_or_ro;   // as DotOrRoMask, over the whole window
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
#endif

// Empties the four record fields (state 0).
void ClearRecordFields(ProgramState& state);

// The first-token decision of state 3, for the format AnonymisedFormat says:
// sets RecordAddress and RecordHost from the collected token.
void DecideFirstToken(ProgramState& state);

// The first-token decision of the plain format for a whole token collected
// at once: sets RecordAddress or RecordHost from `token` as DecideFirstToken
// does once the token is in RecordHost.
// REQUIRES: RecordAddress and RecordHost are empty; the token is at most
// kMaxFieldBytes long.
void DecidePlainToken(ProgramState& state, std::string_view token);

// Sets the four classification flags from `path`, as ClassifyRequest does
// from the normalised RecordPath. `readable`: how many bytes from
// path.data() on may be read (at least path.size()).
void SetPathFlags(ProgramState& state, std::string_view path, size_t readable);

// Sets RecordPath to a whole path collected at once, normalised, and the four
// flags: what ClassifyRequest does once the path is in RecordPath. Looks at
// the path where it lies, without reading it back from RecordPath.
// REQUIRES: the path is at most kMaxFieldBytes long; `readable` as above.
void SetPathAndClassify(ProgramState& state, std::string_view path,
                        size_t readable);

// Appends `run` to a record field, keeping at most kMaxFieldBytes bytes, the
// same bytes that appending them one at a time keeps.
inline void AppendRun(std::string& field, std::string_view run) {
  if (field.size() >= kMaxFieldBytes) return;
  const size_t room = kMaxFieldBytes - field.size();
  field.append(run.data(), run.size() < room ? run.size() : room);
}

// Feeds a log to the record parser in pieces of any size, in file order,
// starting at the file's first byte. Reads and writes ParseState,
// AnonymisedFormat, the record fields and the flags, and calls state.Action
// for every complete record, exactly as FeedBlock does for the same bytes in
// 1000-byte blocks. An exception from the action leaves the feeder unusable.
class FastFeeder {
 public:
  // `offset`: the file offset of the first byte to be fed, a record start.
  explicit FastFeeder(ProgramState& state, int64_t offset = 0);
  FastFeeder(const FastFeeder&) = delete;
  FastFeeder& operator=(const FastFeeder&) = delete;

  // Feeds the next bytes of the log.
  void Feed(std::string_view bytes);
  // Marks the end of the log: bytes held back for the "anon-" test of a
  // block that started near the end of a piece are fed now.
  void Finish();
  // Bytes fed so far, held-back bytes included.
  int64_t Offset() const {
    return offset_ + static_cast<int64_t>(held_.size());
  }
  // Whether bytes from a block start are held back for its "anon-" test.
  bool Holding() const { return !held_.empty(); }
  // The next `n` bytes fed get their block starts tested but are not
  // parsed: their records were parsed ahead and handed on already.
  // REQUIRES: ParseState is 0 and nothing is held.
  void SkipParsed(int64_t n) { skip_ = n; }
  // The file offset after the line feed that ended the last record
  // dispatched; valid in the record action.
  int64_t LastRecordEnd() const { return last_record_end_; }

 private:
  // Feeds bytes from offset_ on, testing the block starts among them; holds
  // back the bytes from a block start whose first five bytes are not all in
  // `bytes` yet.
  void FeedTested(std::string_view bytes);
  // Runs the record parser over bytes that need no "anon-" test, after the
  // bytes still to be skipped; `p` is at file offset offset_.
  void Parse(const char* p, const char* end);
  // Runs the record parser over [p, end); `p` is at file offset `at`.
  void ParseRuns(const char* p, const char* end, int64_t at);
#if defined(__x86_64__)
  // Parses the head of a plain record that starts at `p`, as states 0 to 8
  // would, when it lies within the window there; returns where state 9
  // goes on, or null (with nothing changed) when the window does not hold
  // the head and the byte after it. Sets `line_feed` to the line feed that
  // ends the record, or to null when that is not in the window.
  // REQUIRES: kLineWindowBytes bytes readable at `p`; the plain format;
  // CanScanHead().
  const char* ParseHead(const char* p, const char*& line_feed);
#endif

  ProgramState& state_;
  int64_t offset_ = 0;  // file offset of the next byte to parse
  std::string held_;    // up to 4 bytes from a block start at offset_
  int64_t skip_ = 0;    // bytes to skip instead of parsing
  int64_t last_record_end_ = 0;
#if defined(__x86_64__)
  bool scan_head_ = false;  // whether to parse heads with ScanHead
#endif
};

}  // namespace la::scanner_internal
