/*
 * Fills ring pieces from the log and judges their whole lines, on the constructor's thread or,
 * when none could start, inside Take(). Fill() sets a piece's line bounds and resets its span
 * counts before the piece is published. Decide() may then run on both sides at once, and Take()
 * returns only when the done count has reached the span count.
 */
#include "clean/read_ahead.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace la {

ReadAhead::ReadAhead(InputFile& log, int64_t length,
                     const IdentityMatcher& matcher, formats::LogFormat format)
    : log_(log), remaining_(length), lines_(matcher, format) {
  for (uint64_t n = 0; n < kPieces; ++n) {
    Piece& piece = pieces_.At(n);
    piece.buffer.resize(kCarryBytes + kPieceBytes);
    // Indexed without the carry room and left uninitialised: only the offsets where Decide() found
    // a line to start hold a result.
    piece.hits = std::make_unique_for_overwrite<uint8_t[]>(kPieceBytes);
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: Take() reads each piece itself.
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  // Must come before the join, since Run() ends early only when Claim() yields nothing.
  pieces_.Stop();
  thread_.join();
}

ReadAhead::Piece& ReadAhead::Take(CrawlerLines& lines) {
  if (!thread_.joinable()) {
    // The copy holds at most two pieces here, so one is free at once.
    const uint64_t n = *pieces_.Claim();
    Fill(pieces_.At(n));
    pieces_.Publish(n);
  }
  Piece& piece = pieces_.Take();
  Decide(piece, lines);
  // Spans the reader claimed may still be under way.
  for (int done = piece.done.load(std::memory_order_acquire);
       done < piece.spans; done = piece.done.load(std::memory_order_acquire)) {
    piece.done.wait(done, std::memory_order_acquire);
  }
  return piece;
}

void ReadAhead::Release() { pieces_.Release(); }

void ReadAhead::Run() {
  while (const std::optional<uint64_t> n = pieces_.Claim()) {
    Piece& piece = pieces_.At(*n);
    Fill(piece);
    pieces_.Publish(*n);
    Decide(piece, lines_);
    if (piece.last) return;
  }
}

void ReadAhead::Fill(Piece& piece) {
  const size_t want =
      static_cast<size_t>(std::min<int64_t>(remaining_, kPieceBytes));
  char* const data = piece.Data();
  piece.got = log_.ReadFully(data, want);
  remaining_ -= static_cast<int64_t>(piece.got);
  // A log that fails or shrank ends here; the file tells which.
  piece.last = remaining_ == 0 || piece.got < want;
  // Without a line feed both bounds stay at the end, which gives zero spans and nothing to decide
  // or wait for.
  piece.lines_from = piece.lines_to = piece.got;
  if (const void* first = std::memchr(data, '\n', piece.got)) {
    piece.lines_from = static_cast<const char*>(first) - data + 1;
    piece.lines_to =
        static_cast<const char*>(::memrchr(data, '\n', piece.got)) - data + 1;
  }
  // Rounds up: 65536 bytes of lines make one span, 65537 make two.
  piece.spans = static_cast<int>(
      (piece.lines_to - piece.lines_from + kSpanBytes - 1) / kSpanBytes);
  piece.claimed.store(0, std::memory_order_relaxed);
  piece.done.store(0, std::memory_order_relaxed);
}

void ReadAhead::Decide(Piece& piece, CrawlerLines& lines) {
  const char* const data = piece.Data();
  for (int span = piece.claimed.fetch_add(1, std::memory_order_relaxed);
       span < piece.spans;
       span = piece.claimed.fetch_add(1, std::memory_order_relaxed)) {
    // The span's lines begin in [from, before): the first one after the
    // line feed at or after from - 1.
    size_t from = piece.lines_from + kSpanBytes * span;
    const size_t before = std::min(from + kSpanBytes, piece.lines_to);
    if (span > 0) {
      // Searching from one byte early keeps a line that begins exactly on the span's edge: with a
      // line feed at 65535, `from` stays 65536. A match is certain because the byte before
      // lines_to is a line feed. A line covering the whole span moves `from` to `before` or
      // beyond, so this span decides nothing.
      from = static_cast<const char*>(std::memchr(data + from - 1, '\n',
                                                  piece.lines_to - from + 1)) -
             data + 1;
    }
    while (from < before) {
      const size_t end = static_cast<const char*>(std::memchr(
                             data + from, '\n', piece.lines_to - from)) -
                         data + 1;
      piece.hits[from] =
          lines.IsCrawlerLine(std::string_view(data + from, end - from));
      from = end;
    }
    // Counted even for a span without lines, and only after its hits are written: the release
    // pairs with the acquire in Take().
    if (piece.done.fetch_add(1, std::memory_order_release) + 1 == piece.spans) {
      piece.done.notify_all();
    }
  }
}

}  // namespace la
