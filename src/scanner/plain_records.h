// Internal to the parse ahead: the records of a plain log's chunk parsed
// for a command that reads every field (FullRecords) and kept where their
// texts lie in the chunk, without copying each field into a state first.
// Exposed for the scanner's tests.
//
// The parser is the fast feeder's with every field (run_parser.h) for the
// common case only: a record whose every run lies within the piece and
// within kMaxFieldBytes. At the first record that is not such (one cut by
// the piece's end, an over-long field), it stops, and the fast feeder goes
// on from that record's start, where it is in state 0 as well. So together
// they give the records the fast feeder alone gives.
#pragma once

#include <string>
#include <string_view>

#include "formats/record_rest.h"
#include "formats/record_rest_inline.h"
#include "scanner/fast_feeder.h"
#include "scanner/handed_records.h"
#include "scanner/path_rules.h"
#include "scanner/record_steps.h"
#include "scanner/run_parser.h"
#include "state/program_state.h"

namespace la::scanner_internal {

// Room for the texts of a record that do not stand in the chunk as they
// are: an address with '-' read as '.', a folder's path with its index
// name, a referrer or an agent with escapes decoded.
struct PlainRecordTexts {
  std::string address, path, referrer, agent;
};

// Parses records of the plain format from `p`, a record start, as the fast
// feeder with every field parses the piece [p, end) from state 0 with the
// "anon-" flag unset, and keeps each in `out` (KeepInChunk), until a record
// it leaves to the feeder (see above). Returns that record's start, or
// `end` when it kept every record up to there. `texts` is its room.
// REQUIRES: [p, end) lies in the chunk `out` was given (SetChunk); no block
// start in it begins with "anon-"; the records are kept with their
// RecordFields.
const char* KeepPlainRecords(ScanInstructions instructions, const char* p,
                             const char* end, HandedRecords& out,
                             PlainRecordTexts& texts);

// KeepPlainRecords with the searches of `Search` (run_parser.h); built by
// the fast feeder's platform files.
template <class Search>
const char* KeepPlainRecordsWith(const char* p, const char* const end,
                                 HandedRecords& out, PlainRecordTexts& texts) {
  constexpr std::ptrdiff_t kMax = static_cast<std::ptrdiff_t>(kMaxFieldBytes);
  HandedRecords::View record;
  while (p < end) {
    const char* const start = p;
    // State 2: the first token, up to " ", decided as DecidePlainToken
    // does.
    const char* q = Search::FindByte(p, end, ' ');
    if (end - q <= 1 || q - p > kMax) return start;
    const std::string_view token = Run(p, q);
    record.address = {};
    record.host = {};
    if (HasByteAboveNine(token)) {
      record.host = token;
    } else if (token.find('-') == std::string_view::npos) {
      record.address = token;
    } else {
      texts.address.assign(token);
      ReplaceDashesWithDots(texts.address);
      record.address = texts.address;
    }
    // State 4: up to "[".
    q = Search::FindByte(q + 1, end, '[');
    if (end - q <= 1) return start;
    // State 5: the time, up to "]".
    p = q + 1;
    q = Search::FindByte(p, end, ']');
    if (end - q <= 1 || q - p > kMax) return start;
    record.time = Run(p, q);
    // State 6: up to the "/" that starts the path; the bytes passed over
    // hold the method.
    p = q + 1;
    q = Search::FindByte(p, end, '/');
    if (end - q <= 1 || q - p > kMax) return start;
    record.method = formats::rest_internal::MethodOfInline(Run(p, q));
    // State 7: the path, up to " ", classified where it lies.
    const char* const path_start = q;
    unsigned bits;
    q = Search::FindPathEnd(q + 1, end, bits);
    if (end - q <= 1 || q - path_start > kMax) return start;
    record.target = Run(path_start, q);
    if (NamesFolder(record.target)) {
      texts.path.assign(record.target).append(kFolderIndex);
      record.path = texts.path;
      bits |= kFolderIndexBits;
    } else {
      // Made anew rather than copied from the target just stored: a copy
      // would load as one the two halves just stored apart, which the
      // processor cannot forward from its stores.
      record.path = Run(path_start, q);
    }
    record.htm = (bits & kHtmBit) != 0;
    record.txt = (bits & kTxtBit) != 0;
    record.media = (bits & kMediaBit) != 0;
    record.robots = (bits & kRobotsBit) != 0;
    // State 9: the rest of the line, up to the line feed.
    p = q + 1;
    RestMarks marks;
    q = Search::FindRestEnd(p, end, marks);
    if (q == end || q - p > kMax) return start;
    formats::RecordRest rest;
    if (marks.Complete()) {
      // Nothing is escaped: the quoted texts are as they stand.
      rest = formats::rest_internal::ReadRecordRestWithQuotesInline(
          Run(p, q), marks.quotes, static_cast<size_t>(marks.count));
      record.referrer = rest.referrer;
      record.agent = rest.agent;
    } else {
      rest = formats::ReadRecordRest(Run(p, q));
      record.referrer = formats::Unescaped(rest.referrer, texts.referrer);
      record.agent = formats::Unescaped(rest.agent, texts.agent);
    }
    record.protocol = rest.protocol;
    record.status = rest.status;
    record.size = rest.size;
    out.KeepInChunk(record, Run(start, q));
    p = q + 1;
  }
  return p;
}

}  // namespace la::scanner_internal
