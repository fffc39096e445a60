#include "clean/crawler_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "clean/read_ahead.h"
#include "console/console.h"

namespace la {
namespace {

// The copy's way through the pieces of the read-ahead. Its buffer holds the
// bytes carried over from the piece before (the start of a line that did not
// end there), then the current piece's own bytes.
class CopyPass {
 public:
  CopyPass(ProgramState& state, OutputFile& copy,
           const IdentityMatcher& matcher, CrawlerLines& lines,
           ReadAhead::Piece& first)
      : state_(state),
        copy_(copy),
        matcher_(matcher),
        lines_(lines),
        history_(matcher.Longest() + 1),
        at_{.piece = &first, .buf = first.Data(), .filled = first.got},
        line_{.out = copy.BytesWritten()} {}

  // Copies or drops the lines whose line feed is in the buffer.
  void CopyCompleteLines() {
    char* const buf = at_.buf;
    while (at_.scan_from < at_.filled) {
      const void* lf =
          std::memchr(buf + at_.scan_from, '\n', at_.filled - at_.scan_from);
      if (lf == nullptr) break;
      const size_t end = static_cast<const char*>(lf) - buf + 1;
      const int64_t index = LineIndex();
      if (index >= static_cast<int64_t>(at_.piece_at + at_.piece->lines_from)) {
        // A line of the piece's own, decided by the read-ahead.
        line_.hit = at_.piece->hits[index - at_.piece_at] != 0;
      } else if (!line_.hit && line_.streamed) {
        // The rest of a line too long to hold.
        line_.hit = matcher_.Feed(buf + std::max<int64_t>(index, 0),
                                  buf + line_.fed_to, buf + end, true);
        if (!line_.hit && lines_.ReadsClients()) {
          KeepLongLine(end - 1);
          line_.hit = lines_.ClientIsCrawler(long_line_);
        }
      } else if (!line_.hit) {
        // A line that began before the piece's first line feed.
        line_.hit = lines_.IsCrawlerLine(
            std::string_view(buf + index, end - static_cast<size_t>(index)));
      }
      long_line_.clear();
      if (line_.hit) {
        if (line_.head_written) {
          copy_.Truncate(line_.out);
        } else {
          WriteUpTo(index);
        }
        at_.pending = end;
      }
      state_.CopyPosition = at_.offset + static_cast<int64_t>(end);
      if (state_.CopyPosition % 1000 == 0) state_.console->Write(">");

      line_ = Line{.offset = state_.CopyPosition,
                   .out = copy_.BytesWritten() +
                          static_cast<int64_t>(end - at_.pending)};
      at_.scan_from = end;
    }
  }

  // Whether the buffer ends with the log's last piece.
  bool AtLastPiece() const { return at_.piece->last; }

  // Makes room for the next piece: writes what may go out of the buffer and
  // returns where the bytes the unfinished line still needs begin. A line
  // that fits moves to the next piece whole; a longer one is fed to the
  // matcher and written, keeping only the bytes the matcher must see again.
  size_t MakeRoom() {
    const int64_t index = LineIndex();
    if (!line_.streamed && index >= 0 &&
        at_.filled - static_cast<size_t>(index) <= kCarryBytes) {
      WriteUpTo(index);
      at_.pending = static_cast<size_t>(index);
      return at_.pending;
    }
    // Feed all but the last byte: the matcher may need to look at the byte
    // after a match.
    if (!line_.streamed) {
      line_.fed_to = static_cast<size_t>(std::max<int64_t>(index, 0));
    }
    line_.streamed = true;
    const char* known = at_.buf + std::max<int64_t>(index, 0);
    if (!line_.hit && at_.filled - line_.fed_to > 1) {
      line_.hit = matcher_.Feed(known, at_.buf + line_.fed_to,
                                at_.buf + at_.filled - 1, false);
    }
    if (line_.hit) {
      WriteUpTo(index);  // the line is dropped: only earlier lines go out
      line_.fed_to = at_.pending = at_.filled;
      return at_.filled;
    }
    if (lines_.ReadsClients()) KeepLongLine(at_.filled);
    WriteUpTo(static_cast<int64_t>(at_.filled));
    line_.head_written = true;
    at_.pending = at_.filled;
    line_.fed_to = std::max(line_.fed_to, at_.filled - 1);
    const size_t keep_from = line_.fed_to - std::min(line_.fed_to, history_);
    return static_cast<size_t>(
        std::max<int64_t>(index, static_cast<int64_t>(keep_from)));
  }

  // Moves the bytes from `keep_from` on in front of the bytes of `next`,
  // which then end the buffer.
  void CarryInto(ReadAhead::Piece& next, size_t keep_from) {
    const size_t carry = at_.filled - keep_from;
    char* const buf = next.Data() - carry;
    std::memcpy(buf, at_.buf + keep_from, carry);
    at_.piece = &next;
    at_.buf = buf;
    at_.filled = carry + next.got;
    at_.piece_at = carry;
    at_.offset += static_cast<int64_t>(keep_from);
    at_.scan_from = carry;
    at_.pending -= keep_from;
    line_.fed_to -= std::min(line_.fed_to, keep_from);
  }

  // Ends the copy: the bytes after the last line feed are not copied.
  void DropUnfinishedLine() {
    if (line_.head_written) {
      copy_.Truncate(line_.out);
    } else {
      WriteUpTo(LineIndex());
    }
  }

 private:
  // Where the copy stands in its buffer.
  struct Cursor {
    ReadAhead::Piece* piece;  // the piece whose bytes end the buffer
    char* buf;                // the carried bytes, then the piece's
    size_t filled;            // bytes in buf
    size_t piece_at = 0;      // where the piece's own bytes begin in buf
    int64_t offset = 0;       // log offset of buf[0]
    size_t scan_from = 0;     // where the search for the next line feed goes on
    size_t pending = 0;       // the first byte neither written nor dropped
  };

  // The line being copied: the one after the last line feed found.
  struct Line {
    int64_t offset = 0;         // log offset of its first byte
    int64_t out = 0;            // copy offset of its first byte
    bool hit = false;           // it holds an identity
    bool streamed = false;      // too long to hold: fed to the matcher in parts
    bool head_written = false;  // its first bytes are already in the copy
    size_t fed_to = 0;          // when streamed: the next byte to feed
  };

  // Where the line's first byte is in the buffer; below 0 when it was
  // streamed and its first bytes are no longer held.
  int64_t LineIndex() const { return line_.offset - at_.offset; }

  // Adds the bytes of the streamed line before index `to` of the buffer to
  // long_line_, up to the first kMaxLineBytes of the line: a line's client
  // is read from those, as the scan reads it. Called before the buffer lets
  // any of them go.
  void KeepLongLine(size_t to) {
    const int64_t index = LineIndex();
    const size_t line_end =
        std::min<size_t>(static_cast<size_t>(static_cast<int64_t>(to) - index),
                         formats::kMaxLineBytes);
    if (line_end > long_line_.size()) {
      long_line_.append(
          at_.buf + index + static_cast<int64_t>(long_line_.size()),
          line_end - long_line_.size());
    }
  }

  // Writes the bytes from `pending` up to index `to` of the buffer.
  void WriteUpTo(int64_t to) {
    if (to > static_cast<int64_t>(at_.pending)) {
      copy_.Write(std::string_view(at_.buf + at_.pending,
                                   static_cast<size_t>(to) - at_.pending));
    }
  }

  ProgramState& state_;
  OutputFile& copy_;
  const IdentityMatcher& matcher_;
  CrawlerLines& lines_;
  // The bytes the matcher must see before the next one it is fed: back to
  // the start of the longest identity, and one more.
  const size_t history_;
  Cursor at_;
  Line line_;
  // The first bytes of the streamed line, while lines_ reads clients.
  std::string long_line_;
};

}  // namespace

void CopyWithoutCrawlers(ProgramState& state, InputFile& log, OutputFile& copy,
                         const IdentityMatcher& matcher,
                         formats::LogFormat format) {
  ReadAhead reader(log, state.FileLength, matcher, format);
  CrawlerLines lines(matcher, format);
  CopyPass pass(state, copy, matcher, lines, reader.Take(lines));
  while (true) {
    pass.CopyCompleteLines();
    if (pass.AtLastPiece()) break;
    const size_t keep_from = pass.MakeRoom();
    pass.CarryInto(reader.Take(lines), keep_from);
    reader.Release();
  }
  pass.DropUnfinishedLine();
}

}  // namespace la
