// Internal to the scanner: parsing a chunk of the log ahead of the scan, on
// another thread, and handing its records on in order when the scan gets
// there. Exposed for the scanner's tests and the fuzz target.
//
// Whether a line starts a record depends on the lines before it, so a chunk
// is parsed ahead on a guess: that a record starts after the chunk's first
// line feed (from its fifth byte on). The scan parses the bytes up to there
// itself; when it is then at a record start (state 0), with the "anon-" flag
// the guess assumed, the guess was right, and it hands on the chunk's records
// parsed ahead and parses only the rest after the last of them. Otherwise
// (only on malformed text) it parses the whole chunk itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "scanner/fast_feeder.h"
#include "scanner/handed_records.h"
#include "scanner/plain_records.h"
#include "state/program_state.h"

namespace la::scanner_internal {

// The records of one chunk parsed ahead.
struct AheadParse {
  // Offset in the chunk where the guessed record start is; 0 when the chunk
  // was not parsed ahead (it has no line feed from its fifth byte on).
  size_t start = 0;
  // The "anon-" flag the parse assumed at `start`, and the flag it left.
  int anonymised_at_start = 0;
  int anonymised_at_end = 0;
  // Offset in the chunk after the last record parsed, handed on or not;
  // the bytes from there on are left for the scan.
  size_t end = 0;
  HandedRecords records;
  // The records the scan's Chooser left out, not kept.
  int64_t left_out = 0;
};

// The parser of the thread that parses ahead, with a state of its own.
class AheadParser {
 public:
  // `instructions`: what its feeder searches with (see FastFeeder).
  // `command`, when given, is the scan's state: where its Filter is set,
  // a record it turns away right after another is not kept (its Filter
  // reads `command` from this parser's thread); where its FullRecords is
  // set, the records are kept with their RecordFields; where its Chooser is
  // set, only the records a chooser of the same records chooses are kept
  // (before the Filter sees them).
  explicit AheadParser(ScanInstructions instructions = ScanInstructions::kBest,
                       const ProgramState* command = nullptr);
  AheadParser(const AheadParser&) = delete;
  AheadParser& operator=(const AheadParser&) = delete;

  // Parses `chunk`, which starts at file offset `offset` (a multiple of
  // kBlockBytes), from the guessed record start into `out`.
  // `anonymised_before`: whether a block start before the chunk begins with
  // "anon-". Records that end in the chunk go to `out`; the bytes after the
  // last of them are left for the scan.
  void Parse(std::string_view chunk, int64_t offset, bool anonymised_before,
             AheadParse& out);

 private:
  struct State : ProgramState {
    State() = default;
    AheadParse* out = nullptr;
    const FastFeeder* feeder = nullptr;
    int64_t chunk_offset = 0;
    const ProgramState* command = nullptr;
    RecordFilter filter = nullptr;
    bool turned_away = false;  // the filter turned the last record away
    std::shared_ptr<select::RecordChooser> chooser;  // this thread's
  };
  static void Keep(ProgramState& state);
  // Where the fast feeder is to go on in `chunk` after the records from
  // `out.start` on kept where they lie (KeepPlainRecords), when they may
  // be; `out.start` otherwise.
  size_t KeepInChunk(std::string_view chunk, AheadParse& out);

  State state_;
  PlainRecordTexts texts_;
  ScanInstructions instructions_;
};

// Whether any block start in `chunk`, which starts at a block start, begins
// with "anon-"; one cut short by the chunk's end does not.
bool HasAnonymisedBlock(std::string_view chunk);

// Feeds `chunk` to `feeder` as Feed(chunk) would, handing on the records of
// `ahead` (parsed ahead from this chunk) where the guess proves right.
// REQUIRES: the chunk starts at a multiple of kBlockBytes and is the next
// byte to be fed; record actions leave AnonymisedFormat alone.
// With `readers` given and state.TakeChunk set, the records of `ahead` go
// to TakeChunk, which may count `readers` up; `ahead` is then to stay as it
// is until they are counted down to 0.
void FeedParsedAhead(FastFeeder& feeder, ProgramState& state,
                     std::string_view chunk, const AheadParse& ahead,
                     std::atomic<int>* readers = nullptr);

}  // namespace la::scanner_internal
