// Internal to the fast feeder: its record parser over runs of bytes, written
// once for every way of searching, and the portable searches. Included only
// by the fast feeder's files, each of which builds the parser with the
// searches of its instruction sets.
//
// A way of searching is a type with these static members:
//   const char* FindByte(const char* p, const char* end, char c)
//       the first `c` in [p, end), or `end`.
//   const char* FindPathEnd(const char* p, const char* end, unsigned& bits)
//       the first ' ' in [p, end), or `end`, with SearchedTextBits of the
//       bytes before it: one pass both finds the end of a path and
//       classifies it.
//   const char* FindRestEnd(const char* p, const char* end, RestMarks& marks)
//       the first '\n' in [p, end), or `end`, with RestMarks of the bytes
//       before it: one pass both finds the end of a line's rest and the
//       quotes and backslashes its reading looks for.
//   bool kHeadWindow
//       whether the record's head is parsed from a window of its first
//       bytes; when it is, also:
//   int kHeadWindowReadable
//       the bytes ParseHead reads.
//   const char* ParseHead(ProgramState& state, const char* p,
//                         const char*& line_feed)
//       parses the head of a plain record that starts at `p`, as states 0 to
//       8 would, when the window there holds it and the byte after it, and
//       returns where state 9 goes on; returns null, with nothing changed,
//       when the window does not hold them. Sets `line_feed` to the line feed
//       that ends the record, or to null when none lies before the returned
//       position.
//       REQUIRES: kHeadWindowReadable bytes readable at `p`; the plain
//       format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "scanner/fast_feeder.h"
#include "scanner/path_rules.h"
#include "scanner/scanner.h"

namespace la::scanner_internal {

inline std::string_view Run(const char* from, const char* to) {
  return {from, static_cast<size_t>(to - from)};
}

// Appends `run` to a record field, keeping at most kMaxFieldBytes bytes, the
// same bytes that appending them one at a time keeps.
inline void AppendRun(std::string& field, std::string_view run) {
  if (field.size() >= kMaxFieldBytes) return;
  const size_t room = kMaxFieldBytes - field.size();
  field.append(run.data(), run.size() < room ? run.size() : room);
}

// What a line's rest holds that its reading (formats::ReadRecordRest) looks
// for: the offsets of its first quotes, and whether it holds more, or a
// backslash.
struct RestMarks {
  static constexpr int kMostQuotes = 8;
  uint32_t quotes[kMostQuotes];
  int count = 0;             // quotes noted
  bool more_quotes = false;  // more than kMostQuotes
  bool backslash = false;

  // Notes a quote at `offset`.
  void Quote(uint32_t offset) {
    if (count < kMostQuotes) {
      quotes[count++] = offset;
    } else {
      more_quotes = true;
    }
  }
  // Whether the quotes noted are all there are, and none is escaped.
  bool Complete() const { return !more_quotes && !backslash; }
};

// The searches in plain C++, which every processor runs.
struct PortableSearch {
  static const char* FindByte(const char* p, const char* end, char c) {
    if (p >= end) return end;
    const void* found = std::memchr(p, c, static_cast<size_t>(end - p));
    return found != nullptr ? static_cast<const char*>(found) : end;
  }
  static const char* FindPathEnd(const char* p, const char* end,
                                 unsigned& bits) {
    const char* space = FindByte(p, end, ' ');
    bits = SearchedTextBits(Run(p, space));
    return space;
  }
  static const char* FindRestEnd(const char* p, const char* end,
                                 RestMarks& marks) {
    const char* const line_feed = FindByte(p, end, '\n');
    marks = RestMarks();
    for (const char* at = p; at < line_feed; ++at) {
      if (*at == '"') marks.Quote(static_cast<uint32_t>(at - p));
      if (*at == '\\') marks.backslash = true;
    }
    return line_feed;
  }
  static constexpr bool kHeadWindow = false;
};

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
//
// kFull: the command reads every field of a record (FullRecords). The parser
// then also collects the bytes state 6 passes over and those of state 9, and
// makes RecordFields of them, as ParseLogChar does; the record's head is
// never taken from a window.
template <class Search, bool kFull>
void FastFeeder::ParseRunsWith(const char* p, const char* const end,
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
  if constexpr (Search::kHeadWindow && !kFull) {
    if (!s.AnonymisedFormat && end - p >= Search::kHeadWindowReadable) {
      // The common case: the record's head lies within its first bytes, and
      // mostly its line feed too.
      const char* line_feed;
      if (const char* next = Search::ParseHead(s, p, line_feed)) {
        if (line_feed != nullptr) {
          s.ParseState = kRecordComplete;
          last_record_end_ = at + (line_feed + 1 - base);
          DispatchRecord(s);  // dispatch, then back to 0
          if ((p = line_feed + 1) == end) return;
          goto state_0;
        }
        s.ParseState = 9;
        p = next;
        goto state_9;
      }
    }
  }
  ClearRecordFields(s);
  if constexpr (kFull) ClearRecordDetails(s);
  if (s.AnonymisedFormat) {
    s.ParseState = 10;  // the first byte is dropped unexamined
    if (++p == end) return;
    goto state_10;
  }
  s.ParseState = 2;  // the byte is handled again by state 2
  token_start = p;
  goto state_2;

state_10:  // skip the prefix of an anonymised token, up to "-"
  q = Search::FindByte(p, end, '-');
  if (q == end) return;
  s.ParseState = 1;
  if ((p = q + 1) == end) return;
  goto state_1;

state_1:  // anonymised address part, up to "."
  q = Search::FindByte(p, end, '.');
  AppendRun(s.RecordAddress, Run(p, q));
  if (q == end) return;
  s.ParseState = 2;
  if ((p = q + 1) == end) return;
  goto state_2;

state_2:  // first token or host part, up to " "
  q = Search::FindByte(p, end, ' ');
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
  q = Search::FindByte(p, end, '[');
  if (q == end) return;
  s.ParseState = 5;
  if ((p = q + 1) == end) return;
  goto state_5;

state_5:  // time, up to "]"
  q = Search::FindByte(p, end, ']');
  AppendRun(s.RecordTime, Run(p, q));
  if (q == end) return;
  s.ParseState = 6;
  if ((p = q + 1) == end) return;
  goto state_6;

state_6:  // wait for "/", which starts the path
  q = Search::FindByte(p, end, '/');
  if constexpr (kFull) {
    AppendRun(s.RecordRest, Run(p, q));
    if (q != end) TakeMethod(s);
  }
  if (q == end) return;
  s.ParseState = 7;
  if ((p = q + 1) == end) {
    s.RecordPath.assign(1, '/');
    return;
  }
  path_start = q;
  goto state_7;

state_7:  // path, up to " "
  if (path_start != nullptr) {
    unsigned bits;
    q = Search::FindPathEnd(p, end, bits);
    if (end - q > 1 &&
        q - path_start <= static_cast<std::ptrdiff_t>(kMaxFieldBytes)) {
      // The whole path and the byte after its space, which runs state 8,
      // are in this piece: the path was classified where it lies, and that
      // byte goes on to state 9.
      s.RecordPath.assign(path_start, static_cast<size_t>(q - path_start));
      if constexpr (kFull) s.RecordFields.target = s.RecordPath;
      CompleteClassifiedPath(s, bits);
      path_start = nullptr;
      s.ParseState = 9;
      p = q + 1;
      goto state_9;
    }
    s.RecordPath.assign(1, '/');
    path_start = nullptr;
  } else {
    q = Search::FindByte(p, end, ' ');
  }
  AppendRun(s.RecordPath, Run(p, q));
  if (q == end) return;
  s.ParseState = 8;
  if ((p = q + 1) == end) return;
  goto state_8;

state_8:  // path complete
  if constexpr (kFull) s.RecordFields.target = s.RecordPath;
  ClassifyRequest(s);
  s.ParseState = 9;  // the byte is handled again by state 9
  goto state_9;

state_9:  // rest of the line, up to the line feed
  q = Search::FindByte(p, end, '\n');
  if constexpr (kFull) {
    if (q != end && s.RecordRest.empty() &&
        q - p <= static_cast<std::ptrdiff_t>(kMaxFieldBytes)) {
      TakeRestOf(s, Run(p, q));  // the whole rest lies here: no copy
    } else {
      AppendRun(s.RecordRest, Run(p, q));
      if (q != end) TakeRest(s);
    }
  }
  if (q == end) return;
  s.ParseState = kRecordComplete;
  last_record_end_ = at + (q + 1 - base);
  DispatchRecord(s);  // dispatch, then back to 0
  if ((p = q + 1) == end) return;
  goto state_0;
}

}  // namespace la::scanner_internal
