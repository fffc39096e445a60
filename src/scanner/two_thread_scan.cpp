#include "scanner/two_thread_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>

#include "scanner/parse_ahead.h"
#include "state/huge_page_resource.h"

namespace la::scanner_internal {
namespace {

// The scan of a plain log on two threads. The log is cut into chunks, which
// this thread feeds in order. A second thread reads and parses chunks ahead
// (from a guessed record start), the earliest waiting one first, and this
// thread hands their records on; a chunk that no thread has begun when its
// turn comes is read and fed here. While the second thread is busy with the
// next chunk, this thread parses a later one ahead itself instead of
// waiting. So the work splits between the two threads by how heavy the
// command's record action is.
//
// Where the log can be mapped, a chunk is parsed where it lies in the
// mapping, and its pages are released once it has been fed; the buffers are
// then only for the chunks the system would not map.
class TwoThreadScan {
 public:
  TwoThreadScan(ProgramState& state, FastFeeder& feeder, int64_t length,
                size_t chunk_bytes)
      : state_(state),
        feeder_(feeder),
        length_(length),
        chunk_bytes_(chunk_bytes),
        // Huge pages where the system gives them on request: the first
        // touch of every 4 KiB page costs more than the read into it.
        buffers_(
            static_cast<char*>(AllocateHugePages(kChunkSlots * chunk_bytes))),
        windows_(state.LogFile.MapReader(length, chunk_bytes)) {
    for (size_t i = 0; i < kChunkSlots; ++i) {
      slots_[i].bytes = buffers_.get() + i * chunk_bytes_;
      slots_[i].chunk_bytes = chunk_bytes_;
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

  // Reads and feeds the log's bytes (fewer when reading fails), calling
  // `between_reads` (when given) after each chunk fed or parsed ahead here
  // while more is to come.
  void Run(ReadAction between_reads) {
    const int64_t chunk_bytes = static_cast<int64_t>(chunk_bytes_);
    const int64_t chunks = (length_ + chunk_bytes - 1) / chunk_bytes;
    AheadParser parser(feeder_.Instructions(), &state_);
    int64_t next_queued = 0;
    int64_t next_feed = 0;
    while (next_feed < chunks) {
      Slot& slot = slots_[next_feed % kChunkSlots];
      Slot* help = nullptr;
      {
        std::unique_lock lock(mutex_);
        bool queued = false;
        while (next_queued < chunks && next_queued < next_feed + kChunkSlots) {
          Slot& free = slots_[next_queued % kChunkSlots];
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
        FeedParsedAhead(feeder_, state_, slot.Chunk(), slot.ahead);
      }
      const int64_t fed_to = slot.Offset() + static_cast<int64_t>(slot.size);
      if (!complete) {
        // Reading failed, or the log shrank: the scan ends with the bytes
        // before.
        state_.LogFile.ContinueAfter(fed_to, true, slot.error);
        return;
      }
      if (windows_ != nullptr && !PassMapped(slot.Offset(), fed_to)) return;
      {
        std::lock_guard lock(mutex_);
        slot.status = Status::kFree;
      }
      ++next_feed;
      if (next_feed == chunks) {
        state_.LogFile.ContinueAfter(fed_to);
      } else if (between_reads != nullptr) {
        state_.BytesFed = fed_to;
        between_reads(state_);
      }
    }
  }

 private:
  static constexpr int kChunkSlots = 6;
  enum class Status { kFree, kQueued, kAhead, kParsed, kMain };
  struct FreeBuffers {
    void operator()(char* buffers) const { std::free(buffers); }
  };
  struct Slot {
    char* bytes = nullptr;  // the slot's buffer
    size_t chunk_bytes = 0;
    // The chunk's bytes where they are mapped; null when they were read
    // into `bytes`.
    const char* mapped = nullptr;
    int64_t index = 0;  // the chunk's place in the log
    size_t want = 0;
    size_t size = 0;
    int error = 0;  // why a read ended early; 0 when the file ended
    Status status = Status::kFree;
    AheadParse ahead;
    int64_t Offset() const { return index * static_cast<int64_t>(chunk_bytes); }
    std::string_view Chunk() const {
      return {mapped != nullptr ? mapped : bytes, size};
    }
  };

  // After the chunk from `from` to `to` has been fed from the mapping: ends
  // the scan at `from` when a page before `to` could not be read (the log
  // shrank, or failed), and returns false; otherwise releases the chunk's
  // pages and returns true.
  bool PassMapped(int64_t from, int64_t to) {
    switch (windows_->FaultBefore(to)) {
      case MappedReader::Fault::kNone:
        windows_->Release(to);
        return true;
      case MappedReader::Fault::kShrank:
        state_.LogFile.ContinueAfter(from);
        state_.LogFile.MarkChanged();
        return false;
      case MappedReader::Fault::kUnreadable:
        state_.LogFile.ContinueAfter(from, true, EIO);
        return false;
    }
    return false;
  }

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

  // Reads the slot's chunk, or finds it in the mapping.
  void Read(Slot& slot) {
    slot.want = static_cast<size_t>(std::min<int64_t>(
        length_ - slot.Offset(), static_cast<int64_t>(chunk_bytes_)));
    slot.mapped = windows_ != nullptr ? windows_->View(slot.Offset(), slot.want)
                                      : nullptr;
    if (slot.mapped != nullptr) {
      slot.size = slot.want;
      slot.error = 0;
      return;
    }
    slot.size = state_.LogFile.ReadAt(slot.bytes, slot.want, slot.Offset(),
                                      &slot.error);
  }

  // Reads the slot's chunk and parses it ahead. The parse assumes the
  // "anon-" flag that the chunks parsed so far left: the flag only ever
  // goes from 0 to 1, so the guess is wrong (and the scan parses the chunk
  // itself) only for chunks begun before the flag was first seen.
  void ReadAndParseAhead(Slot& slot, AheadParser& parser) {
    Read(slot);
    parser.Parse(slot.Chunk(), slot.Offset(), anonymised_seen_, slot.ahead);
    if (slot.ahead.anonymised_at_end) anonymised_seen_ = true;
  }

  // The second thread: reads and parses the earliest queued chunk, until the
  // scan ends.
  void Ahead(std::stop_token stop) {
    AheadParser parser(feeder_.Instructions(), &state_);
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
  FastFeeder& feeder_;
  const int64_t length_;
  const size_t chunk_bytes_;
  std::unique_ptr<char, FreeBuffers> buffers_;
  // The log's mapping; null when it is read.
  std::unique_ptr<MappedReader> windows_;
  std::array<Slot, kChunkSlots> slots_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // Whether a chunk parsed so far set the "anon-" flag.
  std::atomic<bool> anonymised_seen_ = false;
  // Last, so that it is stopped and joined before the slots go.
  std::jthread ahead_thread_;
};

}  // namespace

void ScanOnTwoThreads(ProgramState& state, FastFeeder& feeder, int64_t length,
                      ReadAction between_reads, size_t chunk_bytes) {
  // When an action throws, the scan's destructor stops and joins its second
  // thread before the exception goes on.
  TwoThreadScan(state, feeder, length, chunk_bytes).Run(between_reads);
}

}  // namespace la::scanner_internal
