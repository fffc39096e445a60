#include "clean/clean.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "clean/crawler_set.h"
#include "clean/identity_matcher.h"
#include "console/console.h"
#include "console/line_input.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "scanner/scanner.h"
#include "state/text.h"

namespace la {
namespace {

constexpr int kNoCrawlersPauseMs = 3000;
constexpr int kNotWrittenPauseMs = 3000;

// The copy pass reads the log in pieces of kReadBytes. A line that does not
// end within its piece moves to the front of the buffer, as long as it is no
// longer than kCarryBytes; a longer line is written as it comes and cut back
// out of the copy if it turns out to hold an identity.
constexpr size_t kReadBytes = size_t{1} << 20;
constexpr size_t kCarryBytes = 2 * kMaxFieldBytes + 16;
// The matcher must see the bytes before its current position back to the
// start of the longest identity and one more; identities are record fields.
static_assert(kCarryBytes > kMaxFieldBytes + 2);

// The reading side of the copy pass, on a thread of its own. It reads the
// log ahead in pieces of kReadBytes and decides which lines of a piece hold
// an identity while the copy goes through the piece before. The copy helps
// with the lines still undecided when it takes a piece, so neither side
// waits long for the other whichever is the slower. A line that begins
// before a piece's first line feed is left to the copy: it may have begun in
// an earlier piece.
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
    // Per decided line, at the offset of its first byte: 1 when it holds an
    // identity.
    std::unique_ptr<uint8_t[]> hits;

    char* Data() { return buffer.data() + kCarryBytes; }

   private:
    friend class ReadAhead;
    // The lines are decided in blocks of those that begin within
    // kBlockBytes, each by the side that claims it first.
    int blocks = 0;
    std::atomic<int> claimed{0};
    std::atomic<int> done{0};
  };

  // Starts reading the first `length` bytes of `log`, which belongs to the
  // reader until the destructor.
  ReadAhead(InputFile& log, int64_t length, const IdentityMatcher& matcher)
      : log_(log), remaining_(length), matcher_(matcher) {
    for (Piece& piece : pieces_) {
      piece.buffer.resize(kCarryBytes + kReadBytes);
      piece.hits = std::make_unique_for_overwrite<uint8_t[]>(kReadBytes);
    }
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: Take() reads each piece itself.
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Stops the reader, also when the copy ends before the last piece.
  ~ReadAhead() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next piece, with all its lines decided. It stays the copy's until
  // Release(); the copy holds at most two at a time.
  // REQUIRES: the piece taken before was not the last.
  Piece& Take() {
    const uint64_t n = taken_++;
    Piece& piece = pieces_[n % kPieces];
    if (thread_.joinable()) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return filled_ > n; });
    } else {
      Fill(piece);
    }
    Decide(piece);
    // Blocks the reader claimed may still be under way.
    for (int done = piece.done.load(std::memory_order_acquire);
         done < piece.blocks;
         done = piece.done.load(std::memory_order_acquire)) {
      piece.done.wait(done, std::memory_order_acquire);
    }
    return piece;
  }

  // Gives the oldest piece taken back to the reader.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++released_;
    }
    changed_.notify_all();
  }

 private:
  static constexpr uint64_t kPieces = 3;
  static constexpr size_t kBlockBytes = size_t{64} << 10;

  void Run() {
    for (uint64_t n = 0;; ++n) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || n - released_ < kPieces; });
        if (stop_) return;
      }
      Piece& piece = pieces_[n % kPieces];
      Fill(piece);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        filled_ = n + 1;
      }
      changed_.notify_all();
      Decide(piece);
      if (piece.last) return;
    }
  }

  // Reads the next piece and divides its lines into blocks.
  void Fill(Piece& piece) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(remaining_, kReadBytes));
    char* const data = piece.Data();
    piece.got = log_.ReadFully(data, want);
    remaining_ -= static_cast<int64_t>(piece.got);
    // A log that fails or shrank ends here; the file tells which.
    piece.last = remaining_ == 0 || piece.got < want;
    piece.lines_from = piece.lines_to = piece.got;
    if (const void* first = std::memchr(data, '\n', piece.got)) {
      piece.lines_from = static_cast<const char*>(first) - data + 1;
      piece.lines_to =
          static_cast<const char*>(::memrchr(data, '\n', piece.got)) - data + 1;
    }
    piece.blocks = static_cast<int>(
        (piece.lines_to - piece.lines_from + kBlockBytes - 1) / kBlockBytes);
    piece.claimed.store(0, std::memory_order_relaxed);
    piece.done.store(0, std::memory_order_relaxed);
  }

  // Decides the blocks of `piece` that the other side has not claimed.
  void Decide(Piece& piece) {
    const char* const data = piece.Data();
    for (int block = piece.claimed.fetch_add(1, std::memory_order_relaxed);
         block < piece.blocks;
         block = piece.claimed.fetch_add(1, std::memory_order_relaxed)) {
      // The block's lines begin in [from, before): the first one after the
      // line feed at or after from - 1.
      size_t from = piece.lines_from + kBlockBytes * block;
      const size_t before = std::min(from + kBlockBytes, piece.lines_to);
      if (block > 0) {
        from = static_cast<const char*>(std::memchr(
                   data + from - 1, '\n', piece.lines_to - from + 1)) -
               data + 1;
      }
      while (from < before) {
        const size_t end = static_cast<const char*>(std::memchr(
                               data + from, '\n', piece.lines_to - from)) -
                           data + 1;
        piece.hits[from] =
            matcher_.LineHasIdentity(std::string_view(data + from, end - from));
        from = end;
      }
      if (piece.done.fetch_add(1, std::memory_order_release) + 1 ==
          piece.blocks) {
        piece.done.notify_all();
      }
    }
  }

  InputFile& log_;
  int64_t remaining_;
  const IdentityMatcher& matcher_;
  Piece pieces_[kPieces];
  uint64_t taken_ = 0;  // the copy's own count

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t filled_ = 0;    // pieces the reader has filled
  uint64_t released_ = 0;  // pieces the copy has given back
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

// Copies the complete lines of `log` among its first state.FileLength bytes
// to `copy`, except those that hold an identity, and prints ">" for each line
// whose line feed is at a 1-based position that is a multiple of 1000. The
// bytes after the last line feed are not copied.
void CopyWithoutCrawlers(ProgramState& state, InputFile& log, OutputFile& copy,
                         const IdentityMatcher& matcher) {
  Console& console = *state.console;
  const size_t history = matcher.Longest() + 1;
  ReadAhead reader(log, state.FileLength, matcher);
  ReadAhead::Piece* piece = &reader.Take();
  char* buf = piece->Data();  // the carried bytes, then the piece's
  size_t filled = piece->got;
  int64_t buf_offset = 0;  // log offset of buf[0]
  size_t scan_from = 0;    // where the search for the next line feed goes on
  size_t pending = 0;      // the first byte neither written nor dropped
  size_t data_at = 0;      // where the piece's own bytes begin in buf

  // The current line.
  int64_t line_offset = 0;    // log offset of its first byte
  int64_t line_out = 0;       // copy offset of its first byte
  bool hit = false;           // it holds an identity
  bool streamed = false;      // too long to hold: fed to the matcher in parts
  bool head_written = false;  // its first bytes are already in the copy
  size_t pos = 0;             // when streamed: the next byte to feed

  // Writes the bytes from `pending` up to index `to` of the buffer.
  auto write_up_to = [&](int64_t to) {
    if (to > static_cast<int64_t>(pending)) {
      copy.Write(std::string_view(buf + pending, to - pending));
    }
  };

  while (true) {
    while (scan_from < filled) {
      const void* lf = std::memchr(buf + scan_from, '\n', filled - scan_from);
      if (lf == nullptr) break;
      const size_t end = static_cast<const char*>(lf) - buf + 1;
      const int64_t index = line_offset - buf_offset;  // < 0 when streamed
      if (index >= static_cast<int64_t>(data_at + piece->lines_from)) {
        hit = piece->hits[index - data_at] != 0;
      } else if (!hit && streamed) {
        hit = matcher.Feed(buf + std::max<int64_t>(index, 0), buf + pos,
                           buf + end, true);
      } else if (!hit) {
        hit = matcher.LineHasIdentity(
            std::string_view(buf + index, end - static_cast<size_t>(index)));
      }
      if (hit) {
        if (head_written) {
          copy.Truncate(line_out);
        } else {
          write_up_to(index);
        }
        pending = end;
      }
      state.CopyPosition = buf_offset + static_cast<int64_t>(end);
      if (state.CopyPosition % 1000 == 0) console.Write(">");

      line_offset = state.CopyPosition;
      line_out = copy.BytesWritten() + static_cast<int64_t>(end - pending);
      hit = streamed = head_written = false;
      scan_from = end;
    }
    if (piece->last) break;

    // Make room, keeping what the unfinished line still needs.
    const int64_t index = line_offset - buf_offset;
    size_t keep_from;
    if (!streamed && index >= 0 && filled - index <= kCarryBytes) {
      write_up_to(index);  // the line moves to the front whole
      keep_from = static_cast<size_t>(index);
      pending = keep_from;
    } else {
      // Feed all but the last byte: the matcher may need to look at the
      // byte after a match.
      if (!streamed) pos = static_cast<size_t>(std::max<int64_t>(index, 0));
      streamed = true;
      const char* known = buf + std::max<int64_t>(index, 0);
      if (!hit && filled - pos > 1) {
        hit = matcher.Feed(known, buf + pos, buf + filled - 1, false);
      }
      if (hit) {
        write_up_to(index);  // the line is dropped: only earlier lines go out
        pos = keep_from = pending = filled;
      } else {
        write_up_to(static_cast<int64_t>(filled));
        head_written = true;
        pending = filled;
        pos = std::max(pos, filled - 1);
        keep_from = pos - std::min<size_t>(pos, history);
        if (index > static_cast<int64_t>(keep_from)) keep_from = index;
      }
    }
    // The kept bytes go in front of the next piece.
    ReadAhead::Piece& next = reader.Take();
    const size_t carry = filled - keep_from;
    char* const next_buf = next.Data() - carry;
    std::memcpy(next_buf, buf + keep_from, carry);
    reader.Release();
    piece = &next;
    buf = next_buf;
    filled = carry + next.got;
    pos -= std::min(pos, keep_from);
    pending -= keep_from;
    scan_from = carry;
    buf_offset += static_cast<int64_t>(keep_from);
    data_at = carry;
  }

  // The bytes after the last line feed are not copied.
  if (head_written) {
    copy.Truncate(line_out);
  } else {
    write_up_to(line_offset - buf_offset);
  }
}

// The stored crawler identities, as views into TextTable.
std::vector<std::string_view> StoredIdentities(const ProgramState& state) {
  std::vector<std::string_view> identities;
  for (int64_t i = 1; i <= state.TextTableCount; ++i) {
    identities.emplace_back(state.TextTable[static_cast<size_t>(i)]);
  }
  return identities;
}

// Writes the copy of the log, open as LogFile since the scan, to NewFileName.
// Returns an empty text when the copy is complete, else why nothing was
// written.
std::string WriteCopy(ProgramState& state) {
  const std::string& name = state.NewFileName;
  if (name.empty()) return "No File Name - nothing written";
  InputFile& log = state.LogFile;
  if (IdentityOf(name) == log.Identity()) {
    return name + " is the Log File - nothing written";
  }
  OutputFile copy;
  if (!copy.CreateReplacing(name)) {
    return "Cannot create " + name + ": " + copy.ErrorText();
  }
  // A compressed log's copy is compressed when its name asks for it.
  if (log.GetCompression() != Compression::kNone) {
    copy.CompressAs(CompressionForName(name));
  }
  const IdentityMatcher matcher(StoredIdentities(state));
  log.Rewind();
  CopyWithoutCrawlers(state, log, copy, matcher);
  // A log that failed, shrank or was replaced, or one that now reads as
  // fewer bytes than the scan found (a compressed log rewritten in place,
  // say): the unfinished copy goes.
  if (!log.FinishPass(state.FileLength)) return log.FailureText();
  if (!copy.Close()) {
    return "Cannot write " + name + ": " + copy.ErrorText() +
           " - nothing written";
  }
  return "";
}

// The crawler identity of the current robots record. An anonymised client
// with a numeric address part is its own token as written after "anon-"
// ("203-0-113-0.isp.example"): the host part alone is shared by every client
// of a provider. Otherwise it is the host, or the address when there is no
// host (RecordHost is set to it).
std::string CrawlerIdentity(ProgramState& state) {
  if (state.FirstTokenAnonymised && !state.RecordAddress.empty()) {
    // The address part ends at the token's first ".", so it held no "."
    // before the decision turned its "-" into ".".
    std::string token = state.RecordAddress;
    std::replace(token.begin(), token.end(), '.', '-');
    if (!state.RecordHost.empty()) {
      token += '.';
      token += state.RecordHost;
    }
    return token;
  }
  if (state.RecordHost.empty()) state.RecordHost = state.RecordAddress;
  return state.RecordHost;
}

// Takes a waiting key: "x" ends the program, any other key is dropped. The
// log stays open: the scan may still read it on a second thread, and
// RunClean closes it once the scan has stopped.
void TakeScanKey(ProgramState& state) {
  if (const std::optional<Key> key = state.console->PollKey();
      key && key->IsCharacter('x')) {
    state.console->EndProgram(0);
  }
}

}  // namespace

void DetectCrawlerRecord(ProgramState& state) {
  TakeScanKey(state);
  if (!state.RobotsFlag) return;
  std::string identity = CrawlerIdentity(state);
  // An empty identity would cover every line of the log.
  if (identity.empty() || CrawlerCovered(state, identity)) return;
  StoreCrawler(state, std::move(identity));
}

void RunClean(ProgramState& state) {
  Console& console = *state.console;
  console.EndLine();
  console.Write("--- Cleaning File " + state.CurrentFile + " ---");
  console.EndLine();

  ClearCrawlers(state);
  if (!OpenLogFile(state)) return;
  state.Action = DetectCrawlerRecord;
  bool scanned;
  try {
    // The key is also looked for between reads: a log without line feeds
    // has no record to look for it at.
    scanned = ScanLogFile(state, TakeScanKey);
  } catch (const ProgramEnd&) {
    // The key "x" (or a console gone): the scan has stopped reading.
    state.LogFile.Close();
    throw;
  }
  ReleaseCrawlerSet(state);
  if (!scanned) {
    // Crawlers of a part of the log would leave the others in the copy.
    const std::string failure = state.LogFile.FailureText();
    state.LogFile.Close();
    ShowStatusLine(console, failure, kNotWrittenPauseMs);
    return;
  }

  console.EndLine();
  if (state.TextTableCount == 0) {
    state.LogFile.Close();
    console.Write("No Crawlers found");
    console.EndLine();
    console.Sleep(kNoCrawlersPauseMs);
    return;
  }
  console.Write(ConsoleNumber(state.TextTableCount) + " Crawlers found");
  console.EndLine();

  console.EndLine();
  console.Write("New File Name ");
  state.NewFileName = FirstField(ReadPromptLine(console));
  console.EndLine();
  console.Write("--- Creating File " + state.NewFileName + " ---");
  console.EndLine();
  console.EndLine();

  // The copy reads the file the scan read, still open: a log renamed over or
  // rotated meanwhile is not mistaken for it.
  const std::string failure = WriteCopy(state);
  state.LogFile.Close();
  if (!failure.empty()) {
    ShowStatusLine(console, failure, kNotWrittenPauseMs);
    return;
  }
  state.CurrentFile = state.NewFileName;
}

}  // namespace la
