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
//
// The jumps are searches, made with the instructions the feeder is given:
// the portable searches (run_parser.h), which every processor runs, or the
// SIMD searches of the build's platform file (fast_feeder_x86_64.cpp on
// x86-64, built without LA_PORTABLE). The run parser is one template over
// them, so every way of searching meets the same states.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scanner/path_rules.h"
#include "scanner/record_steps.h"
#include "scanner/scanner.h"
#include "state/program_state.h"

namespace la::scanner_internal {

// The instruction sets this build and this processor can scan with,
// kPortable first and the best last. Defined by the build's platform file.
std::span<const ScanInstructions> AvailableScanInstructions();

// The name of `instructions`: "portable", "sse2", "avx512" or "best".
const char* NameOf(ScanInstructions instructions);

// Sets the four classification flags from `bits` (kHtmBit and the others).
inline void SetPathFlags(ProgramState& state, unsigned bits) {
  state.HtmFlag = (bits & kHtmBit) != 0;
  state.TxtFlag = (bits & kTxtBit) != 0;
  state.MediaFlag = (bits & kMediaBit) != 0;
  state.RobotsFlag = (bits & kRobotsBit) != 0;
}

// What ClassifyRequest does, for a RecordPath that holds a whole path as it
// stands whose searched-text bits (SearchedTextBits) are `bits`: completes
// a folder's path with kFolderIndex and sets the four flags, without looking
// at the path again.
inline void CompleteClassifiedPath(ProgramState& state, unsigned bits) {
  if (NamesFolder(state.RecordPath)) {
    state.RecordPath += kFolderIndex;
    bits |= kFolderIndexBits;
  }
  SetPathFlags(state, bits);
}

// The bytes a LineHeadParser reads.
inline constexpr int kLineHeadReadable = 320;

// Parses the record of the common-format line at `p`, as FeedPlain parses
// it followed by its line feed, from a window of its first bytes: when the
// line begins with the common head (a first token and two more, none empty,
// each after one space, then " [") and the window holds the record's head,
// which ends before the line does. Then sets the record fields and the
// flags as the parser does, and returns the line feed that ends the line;
// otherwise returns null, leaving the fields in no particular state.
// REQUIRES: kLineHeadReadable bytes readable at `p`; a line feed in
// [p, end).
using LineHeadParser = const char* (*)(ProgramState& state, const char* p,
                                       const char* end);

// The line-head parser of this build and processor, or null when it has
// none: a window is only worth its masks where AVX-512 makes them.
LineHeadParser BestLineHeadParser();

// Feeds a log to the record parser in pieces of any size, in file order,
// starting at the file's first byte. Reads and writes ParseState,
// AnonymisedFormat, the record fields and the flags, and calls state.Action
// for every complete record, exactly as FeedBlock does for the same bytes in
// 1000-byte blocks. An exception from the action leaves the feeder unusable.
// Where state.FullRecords is set, it fills RecordFields as FeedBlock does,
// with the searches it is given, but never from a window of the record's
// first bytes.
class FastFeeder {
 public:
  // `offset`: the file offset of the first byte to be fed, a record start.
  // `instructions`: what to search with; kBest is the last of
  // AvailableScanInstructions().
  // REQUIRES: `instructions` is kBest or one of AvailableScanInstructions().
  explicit FastFeeder(ProgramState& state, int64_t offset = 0,
                      ScanInstructions instructions = ScanInstructions::kBest);
  FastFeeder(const FastFeeder&) = delete;
  FastFeeder& operator=(const FastFeeder&) = delete;

  // Feeds the next bytes of the log.
  void Feed(std::string_view bytes);
  // Marks the end of the log: bytes held back for the "anon-" test of a
  // block that started near the end of a piece are fed now.
  void Finish();
  // Feeds bytes of the plain format that are not the log's own bytes (the
  // common-format lines within another format's lines): no block start
  // among them is tested for "anon-".
  // REQUIRES: nothing is held; AnonymisedFormat is 0.
  void FeedPlain(std::string_view bytes);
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
  // What the feeder searches with (never kBest).
  ScanInstructions Instructions() const { return instructions_; }

 private:
  // Feeds bytes from offset_ on, testing the block starts among them; holds
  // back the bytes from a block start whose first five bytes are not all in
  // `bytes` yet.
  void FeedTested(std::string_view bytes);
  // Runs the record parser over bytes that need no "anon-" test, after the
  // bytes still to be skipped; `p` is at file offset offset_.
  void Parse(const char* p, const char* end);
  // Runs the record parser over [p, end) with the feeder's instructions;
  // `p` is at file offset `at`.
  void ParseRuns(const char* p, const char* end, int64_t at);
  // ParseRuns with SIMD instructions; defined by the build's platform file.
  void ParseRunsSimd(const char* p, const char* end, int64_t at);
  // The record parser with the searches of `Search` (run_parser.h); with
  // kFull, it also fills RecordFields.
  template <class Search, bool kFull = false>
  void ParseRunsWith(const char* p, const char* end, int64_t at);

  ProgramState& state_;
  int64_t offset_ = 0;  // file offset of the next byte to parse
  std::string held_;    // up to 4 bytes from a block start at offset_
  int64_t skip_ = 0;    // bytes to skip instead of parsing
  int64_t last_record_end_ = 0;
  ScanInstructions instructions_;
};

}  // namespace la::scanner_internal
