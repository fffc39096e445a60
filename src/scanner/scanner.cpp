#include "scanner/scanner.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "console/console.h"
#include "scanner/fast_feeder.h"
#include "scanner/parse_ahead.h"
#include "scanner/path_rules.h"

namespace la {
namespace {

// Bytes asked for by each read of the log: a whole number of 1000-byte blocks,
// large enough that the read calls cost little, small enough to stay in the
// processor's cache.
constexpr size_t kReadBytes = 256 * kBlockBytes;

// Appends one byte to a record field, keeping at most kMaxFieldBytes.
inline void AppendByte(std::string& field, unsigned char c) {
  if (field.size() < kMaxFieldBytes) field.push_back(static_cast<char>(c));
}

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
constexpr uint64_t kTop = 0x8080808080808080ULL;

// Whether `word` has a byte "above 9", a value greater than that of '9':
// letters, ':', '_' and every byte from 128 up. Adding 0x46 to a byte below
// 0x80 sets its top bit exactly when the byte is 0x3A (':', the byte after
// '9') or more, without a carry into the next byte; bytes from 0x80 up have
// the top bit already.
inline bool AboveNine(uint64_t word) {
  constexpr uint64_t kAdd = 0x4646464646464646ULL;
  return ((((word & kLow7) + kAdd) | word) & kTop) != 0;
}

// Eight bytes at a time; the last word overlaps the one before, which does
// not change the answer.
bool HasByteAboveNine(std::string_view text) {
  const size_t size = text.size();
  if (size < 8) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) > '9') return true;
    }
    return false;
  }
  uint64_t word;
  for (size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (AboveNine(word)) return true;
  }
  std::memcpy(&word, text.data() + size - 8, 8);
  return AboveNine(word);
}

// `word` with every '-' byte replaced by '.', the byte after it: the top bit
// of each '-' byte is found exactly (no carry crosses from one byte to the
// next), and adding 1 to a '-' byte cannot carry either.
inline uint64_t DashesToDots(uint64_t word) {
  constexpr uint64_t kDashes = 0x2d2d2d2d2d2d2d2dULL;
  const uint64_t x = word ^ kDashes;  // 0 exactly where the byte is '-'
  const uint64_t dash_bits = ~(((x & kLow7) + kLow7) | x) & kTop;
  return word + (dash_bits >> 7);
}

}  // namespace

namespace scanner_internal {

// Eight bytes at a time; the last word overlaps the one before, whose dashes
// are dots already.
void ReplaceDashesWithDots(std::string& text) {
  char* const p = text.data();
  const size_t size = text.size();
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) p[i] = p[i] == '-' ? '.' : p[i];
    return;
  }
  uint64_t word;
  for (size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&word, p + i, 8);
    word = DashesToDots(word);
    std::memcpy(p + i, &word, 8);
  }
  std::memcpy(&word, p + size - 8, 8);
  word = DashesToDots(word);
  std::memcpy(p + size - 8, &word, 8);
}

void ClearRecordFields(ProgramState& state) {
  state.RecordAddress.clear();
  state.RecordHost.clear();
  state.RecordTime.clear();
  state.RecordPath.clear();
}

// Plain format: a token without a byte above '9' is a numeric address (with
// '-' read as '.'); any other token is a host name. Anonymised format: the
// address part with '-' read as '.'; when it holds a byte above '9' it
// replaces the host part and the address is empty. The whole token is
// examined however long it is.
void DecideFirstToken(ProgramState& state) {
  std::string& address = state.RecordAddress;
  std::string& host = state.RecordHost;
  state.FirstTokenAnonymised = state.AnonymisedFormat != 0;
  if (state.AnonymisedFormat) {
    ReplaceDashesWithDots(address);
    if (HasByteAboveNine(address)) {
      host.assign(address);
      address.clear();
    }
  } else if (!HasByteAboveNine(host)) {
    address.assign(host);
    host.clear();
    ReplaceDashesWithDots(address);
  }
}

void DecidePlainToken(ProgramState& state, std::string_view token) {
  state.FirstTokenAnonymised = false;
  if (HasByteAboveNine(token)) {
    state.RecordHost.assign(token);
  } else {
    state.RecordAddress.assign(token);
    if (token.find('-') != std::string_view::npos) {
      ReplaceDashesWithDots(state.RecordAddress);
    }
  }
}

}  // namespace scanner_internal

using scanner_internal::ClearRecordFields;
using scanner_internal::DecideFirstToken;

bool OpenLogFile(ProgramState& state) {
  std::string error;
  if (state.LogFile.Open(state.CurrentFile, &error)) return true;
  ShowStatusLine(*state.console,
                 "Cannot open " + state.CurrentFile + ": " + error, 3000);
  return false;
}

namespace {

// Bytes of a chunk of the scan on two threads: a whole number of blocks, so
// that no block start's "anon-" test straddles two chunks.
constexpr size_t kChunkBytes = 1000 * static_cast<size_t>(kBlockBytes);
static_assert(kChunkBytes % kBlockBytes == 0);

// The scan of a plain log on two threads. The log is cut into chunks, which
// this thread feeds in order. A second thread reads and parses chunks ahead
// (from a guessed record start), the earliest waiting one first, and this
// thread hands their records on; a chunk that no thread has begun when its
// turn comes is read and fed here. While the second thread is busy with the
// next chunk, this thread parses a later one ahead itself instead of
// waiting. So the work splits between the two threads by how heavy the
// command's record action is.
class TwoThreadScan {
 public:
  TwoThreadScan(ProgramState& state, scanner_internal::FastFeeder& feeder)
      : state_(state),
        feeder_(feeder),
        buffers_(static_cast<char*>(
            std::aligned_alloc(kHugePageBytes, kBufferBytes))) {
    if (buffers_ == nullptr) throw std::bad_alloc();
    // Huge pages where the system gives them on request: the first touch of
    // every 4 KiB page costs more than the read into it.
    ::madvise(buffers_.get(), kBufferBytes, MADV_HUGEPAGE);
    for (size_t i = 0; i < kSlots; ++i) {
      slots_[i].bytes = buffers_.get() + i * kChunkBytes;
    }
    ahead_thread_ = std::jthread([this](std::stop_token stop) { Ahead(stop); });
  }
  // The chunks still queued are dropped, so that the second thread stops
  // after the chunk it is on.
  ~TwoThreadScan() {
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
      if (slot.status == Status::kQueued) slot.status = Status::kFree;
    }
  }
  TwoThreadScan(const TwoThreadScan&) = delete;
  TwoThreadScan& operator=(const TwoThreadScan&) = delete;

  // Reads and feeds `length` bytes (fewer when reading fails), calling
  // `between_reads` (when given) after each chunk fed or parsed ahead here
  // while more is to come.
  void Run(int64_t length, ReadAction between_reads) {
    length_ = length;
    const int64_t chunks =
        (length + static_cast<int64_t>(kChunkBytes) - 1) / kChunkBytes;
    scanner_internal::AheadParser parser(feeder_.Instructions());
    int64_t next_queued = 0;
    int64_t next_feed = 0;
    while (next_feed < chunks) {
      Slot& slot = slots_[next_feed % kSlots];
      Slot* help = nullptr;
      {
        std::unique_lock lock(mutex_);
        bool queued = false;
        while (next_queued < chunks && next_queued < next_feed + kSlots) {
          Slot& free = slots_[next_queued % kSlots];
          free.index = next_queued++;
          free.status = Status::kQueued;
          queued = true;
        }
        if (queued) changed_.notify_all();
        if (slot.status == Status::kQueued) {
          slot.status = Status::kMain;
        } else if (slot.status == Status::kAhead) {
          help = EarliestQueued();
          if (help != nullptr) {
            help->status = Status::kAhead;
          } else {
            changed_.wait(lock, [&] { return slot.status == Status::kParsed; });
          }
        }
      }
      if (help != nullptr) {
        // The second thread is busy with this chunk: parse a later one.
        ReadAndParseAhead(*help, parser);
        {
          std::lock_guard lock(mutex_);
          help->status = Status::kParsed;
        }
        if (between_reads != nullptr) between_reads(state_);
        continue;
      }
      bool complete;
      if (slot.status == Status::kMain) {
        Read(slot);
        complete = slot.size == slot.want;
        feeder_.Feed(slot.Chunk());
        if (state_.AnonymisedFormat) anonymised_seen_ = true;
      } else {
        complete = slot.size == slot.want;
        scanner_internal::FeedParsedAhead(feeder_, state_, slot.Chunk(),
                                          slot.ahead);
      }
      const int64_t fed_to = slot.Offset() + static_cast<int64_t>(slot.size);
      if (!complete) {
        // Reading failed, or the log shrank: the scan ends with the bytes
        // before.
        state_.LogFile.ContinueAfter(fed_to, true, slot.error);
        return;
      }
      {
        std::lock_guard lock(mutex_);
        slot.status = Status::kFree;
      }
      ++next_feed;
      if (next_feed == chunks) {
        state_.LogFile.ContinueAfter(fed_to);
      } else if (between_reads != nullptr) {
        between_reads(state_);
      }
    }
  }

 private:
  static constexpr int kSlots = 6;
  static constexpr size_t kHugePageBytes = size_t{2} << 20;
  // The chunk buffers, in one allocation of whole huge pages.
  static constexpr size_t kBufferBytes =
      (kSlots * kChunkBytes + kHugePageBytes - 1) / kHugePageBytes *
      kHugePageBytes;
  enum class Status { kFree, kQueued, kAhead, kParsed, kMain };
  struct FreeBuffers {
    void operator()(char* buffers) const { std::free(buffers); }
  };
  struct Slot {
    char* bytes = nullptr;
    int64_t index = 0;  // the chunk's place in the log
    size_t want = 0;
    size_t size = 0;
    int error = 0;  // why a read ended early; 0 when the file ended
    Status status = Status::kFree;
    scanner_internal::AheadParse ahead;
    int64_t Offset() const { return index * static_cast<int64_t>(kChunkBytes); }
    std::string_view Chunk() const { return {bytes, size}; }
  };

  // The queued slot of the earliest chunk, or null.
  // REQUIRES: mutex_ is held.
  Slot* EarliestQueued() {
    Slot* earliest = nullptr;
    for (Slot& slot : slots_) {
      if (slot.status == Status::kQueued &&
          (earliest == nullptr || slot.index < earliest->index)) {
        earliest = &slot;
      }
    }
    return earliest;
  }

  // Reads the slot's chunk.
  void Read(Slot& slot) {
    slot.want = static_cast<size_t>(std::min<int64_t>(
        length_ - slot.Offset(), static_cast<int64_t>(kChunkBytes)));
    slot.size = state_.LogFile.ReadAt(slot.bytes, slot.want, slot.Offset(),
                                      &slot.error);
  }

  // Reads the slot's chunk and parses it ahead. The parse assumes the
  // "anon-" flag that the chunks parsed so far left: the flag only ever
  // goes from 0 to 1, so the guess is wrong (and the scan parses the chunk
  // itself) only for chunks begun before the flag was first seen.
  void ReadAndParseAhead(Slot& slot, scanner_internal::AheadParser& parser) {
    Read(slot);
    parser.Parse(slot.Chunk(), slot.Offset(), anonymised_seen_, slot.ahead);
    if (slot.ahead.anonymised_at_end) anonymised_seen_ = true;
  }

  // The second thread: reads and parses the earliest queued chunk, until the
  // scan ends.
  void Ahead(std::stop_token stop) {
    scanner_internal::AheadParser parser(feeder_.Instructions());
    while (true) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        const auto waiting = [&] {
          return (slot = EarliestQueued()) != nullptr;
        };
        if (!changed_.wait(lock, stop, waiting)) return;
        slot->status = Status::kAhead;
      }
      ReadAndParseAhead(*slot, parser);
      {
        std::lock_guard lock(mutex_);
        slot->status = Status::kParsed;
      }
      changed_.notify_all();
    }
  }

  ProgramState& state_;
  scanner_internal::FastFeeder& feeder_;
  int64_t length_ = 0;
  std::unique_ptr<char, FreeBuffers> buffers_;
  std::array<Slot, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // Whether a chunk parsed so far set the "anon-" flag.
  std::atomic<bool> anonymised_seen_ = false;
  // Last, so that it is stopped and joined before the slots go.
  std::jthread ahead_thread_;
};

}  // namespace

bool ScanLogFile(ProgramState& state, ReadAction between_reads,
                 ScanInstructions instructions) {
  // A compressed log's length is known only at its end: it is read to the
  // end of its data, and FileLength becomes the number of bytes fed.
  const int64_t length = state.LogFile.Length();
  const bool length_known = length != InputFile::kUnknownLength;
  state.FileLength = length_known ? length : 0;
  state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  scanner_internal::FastFeeder feeder(state, 0, instructions);
  // A compressed log is decompressed on a thread of its own already, and a
  // small one is over before a second thread would help.
  if (length_known && length >= 3 * static_cast<int64_t>(kChunkBytes) &&
      std::thread::hardware_concurrency() > 1) {
    // When an action throws, the scan's destructor stops and joins its
    // second thread before the exception goes on.
    TwoThreadScan(state, feeder).Run(length, between_reads);
  } else {
    // Large reads into one buffer, fed a run at a time; FastFeeder makes the
    // "anon-" test at every 1000-byte block start as FeedBlock would.
    std::vector<char> buffer(static_cast<size_t>(
        length_known ? std::min<int64_t>(length, kReadBytes) : kReadBytes));
    int64_t remaining = length_known ? length : INT64_MAX;
    while (remaining > 0) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(remaining, kReadBytes));
      const size_t got = state.LogFile.ReadFully(buffer.data(), want);
      feeder.Feed(std::string_view(buffer.data(), got));
      // Only a failure ends a file of known length early: one that shrank
      // has failed too. A compressed log ends here at the end of its data.
      if (got < want) break;
      remaining -= static_cast<int64_t>(got);
      if (remaining > 0 && between_reads != nullptr) between_reads(state);
    }
  }
  if (state.LogFile.Failed()) return false;
  feeder.Finish();
  if (!length_known) {
    state.FileLength = feeder.Offset();
    state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  }
  state.BlockStart = feeder.Offset() / kBlockBytes * kBlockBytes + 1;
  return state.LogFile.FinishPass();
}

void FeedBlock(ProgramState& state) {
  if (std::string_view(state.BlockText).substr(0, 5) == "anon-") {
    state.AnonymisedFormat = 1;
  }
  const int64_t size = static_cast<int64_t>(state.BlockText.size());
  for (state.CharIndex = 1; state.CharIndex <= size; ++state.CharIndex) {
    state.CurrentChar =
        static_cast<unsigned char>(state.BlockText[state.CharIndex - 1]);
    ParseLogChar(state);
  }
}

void ParseLogChar(ProgramState& state) {
  const unsigned char c = state.CurrentChar;
  switch (state.ParseState) {
    case 0:
      ClearRecordFields(state);
      if (state.AnonymisedFormat) {
        state.ParseState = 10;  // the first byte is dropped unexamined
        return;
      }
      state.ParseState = 2;
      [[fallthrough]];  // the byte is handled again by state 2
    case 2:
      if (c == ' ') {
        state.ParseState = 3;
      } else {
        AppendByte(state.RecordHost, c);
      }
      return;
    case 10:
      if (c == '-') state.ParseState = 1;
      return;
    case 1:
      if (c == '.') {
        state.ParseState = 2;
      } else {
        AppendByte(state.RecordAddress, c);
      }
      return;
    case 3:
      DecideFirstToken(state);
      state.ParseState = 4;
      if (state.AnonymisedFormat) return;  // the byte is dropped unexamined
      [[fallthrough]];  // the byte is handled again by state 4
    case 4:
      if (c == '[') state.ParseState = 5;
      return;
    case 5:
      if (c == ']') {
        state.ParseState = 6;
      } else {
        AppendByte(state.RecordTime, c);
      }
      return;
    case 6:
      if (c == '/') {
        state.RecordPath = "/";
        state.ParseState = 7;
      }
      return;
    case 7:
      if (c == ' ') {
        state.ParseState = 8;
      } else {
        AppendByte(state.RecordPath, c);
      }
      return;
    case 8:
      ClassifyRequest(state);
      state.ParseState = 9;
      [[fallthrough]];  // the byte is handled again by state 9
    case 9:
      if (c == '\n') {
        state.ParseState = 100;
        DispatchRecord(state);  // state 100: dispatch, then back to 0
      }
      return;
    default:
      state.ParseState = 0;
      return;
  }
}

void ClassifyRequest(ProgramState& state) {
  std::string& path = state.RecordPath;
  if (NamesFolder(path)) path += kFolderIndex;
  scanner_internal::SetPathFlags(state, SearchedTextBits(path));
}

void DispatchRecord(ProgramState& state) {
  if (state.Action != nullptr) state.Action(state);
  state.ParseState = 0;
}

}  // namespace la
