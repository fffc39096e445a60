#include "scanner/parse_ahead.h"

#include "scanner/scanner.h"
#include "select/record_chooser.h"

namespace la::scanner_internal {
namespace {

// The first byte the scan parses itself before a guessed record start: at
// least the five of the chunk's first block start, so that its "anon-" test
// is made there.
constexpr size_t kFirstLineFeedFrom = 4;

}  // namespace

AheadParser::AheadParser(ScanInstructions instructions,
                         const ProgramState* command)
    : instructions_(instructions) {
  // The records are made as the scan would make them itself.
  if (command != nullptr) state_.FullRecords = command->FullRecords;
  if (command != nullptr && command->Chooser != nullptr) {
    state_.chooser = command->Chooser->Clone();
  }
  if (command != nullptr && command->Filter != nullptr) {
    state_.command = command;
    state_.filter = command->Filter;
  }
}

bool HasAnonymisedBlock(std::string_view chunk) {
  for (size_t block = 0; block < chunk.size();
       block += static_cast<size_t>(kBlockBytes)) {
    if (chunk.substr(block, kAnonMarker.size()) == kAnonMarker) return true;
  }
  return false;
}

void AheadParser::Parse(std::string_view chunk, int64_t offset,
                        bool anonymised_before, AheadParse& out) {
  out.start = 0;
  out.end = 0;
  out.anonymised_at_end = anonymised_before;
  out.records.Clear();
  out.left_out = 0;
  const size_t line_feed = chunk.find('\n', kFirstLineFeedFrom);
  if (line_feed == std::string_view::npos) return;
  out.start = line_feed + 1;
  out.end = out.start;
  out.anonymised_at_start =
      anonymised_before || HasAnonymisedBlock(chunk.substr(0, out.start));

  out.records.SetChunk(chunk);
  const size_t from = KeepInChunk(chunk, out);

  ProgramState& s = state_;
  s.ParseState = 0;
  s.AnonymisedFormat = out.anonymised_at_start;
  out.anonymised_at_end = s.AnonymisedFormat;
  if (from == chunk.size()) return;
  s.Action = Keep;
  FastFeeder feeder(s, offset + static_cast<int64_t>(from), instructions_);
  state_.out = &out;
  state_.feeder = &feeder;
  state_.chunk_offset = offset;
  // The record before the chunk's first is not known to be turned away.
  state_.turned_away = false;
  feeder.Feed(chunk.substr(from));
  state_.feeder = nullptr;
  out.anonymised_at_end = s.AnonymisedFormat;
}

size_t AheadParser::KeepInChunk(std::string_view chunk, AheadParse& out) {
  // The records' texts are made here only for a command that reads every
  // field and looks at none of them before they are kept, and only in the
  // plain format throughout.
  if (!state_.FullRecords || state_.chooser != nullptr ||
      state_.filter != nullptr || out.anonymised_at_start ||
      HasAnonymisedBlock(chunk)) {
    return out.start;
  }
  // The feeder parses up to the last block start, when fewer than the
  // five bytes of its test are in the chunk; it holds the bytes from there.
  size_t piece_end = chunk.size();
  const size_t block = static_cast<size_t>(kBlockBytes);
  const size_t last_block = (chunk.size() - 1) / block * block;
  if (last_block >= out.start &&
      chunk.size() - last_block < kAnonMarker.size()) {
    piece_end = last_block;
  }
  const char* const stop =
      KeepPlainRecords(instructions_, chunk.data() + out.start,
                       chunk.data() + piece_end, out.records, texts_);
  out.end = static_cast<size_t>(stop - chunk.data());
  return out.end;
}

void AheadParser::Keep(ProgramState& base) {
  State& s = static_cast<State&>(base);
  AheadParse& out = *s.out;
  out.end = static_cast<size_t>(s.feeder->LastRecordEnd() - s.chunk_offset);
  if (s.chooser != nullptr && !s.chooser->Chooses(s)) {
    ++out.left_out;
    return;
  }
  if (s.filter != nullptr) {
    const bool turned_away = !s.filter(*s.command, s);
    const bool dropped = turned_away && s.turned_away;
    s.turned_away = turned_away;
    if (dropped) return;
  }
  out.records.Keep(s);
}

void FeedParsedAhead(FastFeeder& feeder, ProgramState& state,
                     std::string_view chunk, const AheadParse& ahead,
                     std::atomic<int>* readers) {
  if (ahead.start == 0) {
    feeder.Feed(chunk);
    return;
  }
  feeder.Feed(chunk.substr(0, ahead.start));
  const std::string_view rest = chunk.substr(ahead.start);
  if (feeder.Holding() || state.ParseState != 0 ||
      state.AnonymisedFormat != ahead.anonymised_at_start) {
    // The guess was wrong: the line feed was no record end.
    feeder.Feed(rest);
    return;
  }
  state.RecordsLeftOut += ahead.left_out;
  if (readers != nullptr && state.TakeChunk != nullptr) {
    // The chunk's records go on whole, without the per-record dispatch that
    // notes a chosen record.
    if (state.Chooser != nullptr && ahead.records.Here().records > 0) {
      state.AnyChosen = true;
    }
    state.TakeChunk(state, ahead.records, *readers);
    state.AnonymisedFormat =
        ahead.records.AnonymisedFormatAfter(state.AnonymisedFormat);
  } else {
    ahead.records.Dispatch(state);
  }
  // The bytes of the records handed on still get their block starts tested,
  // which sets the flag where it was set for them.
  feeder.SkipParsed(static_cast<int64_t>(ahead.end - ahead.start));
  feeder.Feed(rest);
}

}  // namespace la::scanner_internal
