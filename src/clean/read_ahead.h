// The reading side of the clean's copy, on a thread of its own. It reads the
// log ahead in pieces of kPieceBytes and decides which lines of a piece hold
// an identity while the copy goes through the piece before. The copy helps
// with the lines still undecided when it takes a piece, so neither side
// waits long for the other whichever is the slower. A line that begins
// before a piece's first line feed is left to the copy: it may have begun in
// an earlier piece.
//
// The pieces go round a BoundedRing, filled by the reader thread and taken
// by the copy, which holds two at a time. Both sides decide the lines of a
// piece at once: the thread goes on deciding a piece after it has published
// it, the two sides claiming spans of its lines with atomic counts of the
// piece's own, outside the ring.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "clean/crawler_lines.h"
#include "clean/identity_matcher.h"
#include "files/bounded_ring.h"
#include "files/input_file.h"
#include "formats/log_format.h"
#include "state/program_state.h"

namespace la {

// The copy reads the log in pieces of kPieceBytes. A line that does not end
// within its piece moves to the front of the next one, as long as it is no
// longer than kCarryBytes; a longer line is written as it comes and cut back
// out of the copy if it turns out to hold an identity.
inline constexpr size_t kPieceBytes = size_t{1} << 20;
inline constexpr size_t kCarryBytes = 2 * kMaxFieldBytes + 16;
// The matcher must see the bytes before its current position back to the
// start of the longest identity and one more; identities are record fields.
static_assert(kCarryBytes > kMaxFieldBytes + 2);

class ReadAhead {
 public:
  struct Piece {
    // kCarryBytes free for what the copy carries over from the piece
    // before, then the bytes read.
    std::vector<char> buffer;
    size_t got = 0;     // bytes read
    bool last = false;  // no piece follows
    // The decided lines, as offsets into the bytes read: they begin at
    // `lines_from` and end at `lines_to`, after a line feed.
    size_t lines_from = 0;
    size_t lines_to = 0;
    // Per decided line, at the offset of its first byte: 1 when it is a
    // crawler's line (see crawler_lines.h).
    std::unique_ptr<uint8_t[]> hits;

    char* Data() { return buffer.data() + kCarryBytes; }

   private:
    friend class ReadAhead;
    // The lines are decided in spans of those that begin within
    // kSpanBytes, each by the side that claims it first.
    int spans = 0;
    std::atomic<int> claimed{0};
    std::atomic<int> done{0};
  };

  // Starts reading the first `length` bytes of `log`, a log in `format`,
  // which belongs to the reader until the destructor.
  ReadAhead(InputFile& log, int64_t length, const IdentityMatcher& matcher,
            formats::LogFormat format);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Stops the reader, also when the copy ends before the last piece.
  ~ReadAhead();

  // The next piece, with all its lines decided; the copy helps with those
  // still undecided, judged by its own `lines`. It stays the copy's until
  // Release(); the copy holds at most two at a time.
  // REQUIRES: the piece taken before was not the last.
  Piece& Take(CrawlerLines& lines);

  // Gives the oldest piece taken back to the reader.
  void Release();

 private:
  static constexpr uint64_t kPieces = 3;
  static constexpr size_t kSpanBytes = size_t{64} << 10;

  // The reader thread: fills the pieces in turn and decides their lines.
  void Run();
  // Reads the next piece and divides its lines into spans.
  void Fill(Piece& piece);
  // Decides the spans of `piece` that the other side has not claimed.
  void Decide(Piece& piece, CrawlerLines& lines);

  InputFile& log_;
  int64_t remaining_;
  CrawlerLines lines_;  // the reader thread's
  BoundedRing<Piece, kPieces> pieces_;
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace la
