#include "scanner/two_thread_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "cores/usable_cores.h"
#include "files/bounded_ring.h"
#include "scanner/log_input.h"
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
// command's record action is. A command that reads every field of a record
// (FullRecords) parses far more of each line: more threads parse ahead for
// it where there are cores to run them.
//
// A command that counts records on threads of its own (TakeChunk) is handed
// a chunk's records parsed ahead where they lie; the chunk's slot is given
// back only once those threads have read them, a few chunks held at most.
//
// Where the log can be mapped, a chunk is parsed where it lies in the
// mapping, and its pages are released once its slot is given back (the
// records parsed ahead may read their texts there); the buffers are then
// only for the chunks the system would not map.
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
        windows_(LogFile(state).MapReader(length, chunk_bytes)) {
    for (size_t i = 0; i < kChunkSlots; ++i) {
      slots_.At(i).bytes = buffers_.get() + i * chunk_bytes_;
      slots_.At(i).chunk_bytes = chunk_bytes_;
    }
    const int64_t chunk_size = static_cast<int64_t>(chunk_bytes_);
    chunks_ = (length_ + chunk_size - 1) / chunk_size;
    slots_.LimitClaims(static_cast<uint64_t>(chunks_));
    const size_t ahead_threads = AheadThreads(state_);
    for (size_t i = 0; i < ahead_threads; ++i) {
      ahead_threads_.emplace_back([this] { Ahead(); });
    }
  }
  // The chunks not begun are left, so that the threads parsing ahead stop
  // after the chunk they are on.
  ~TwoThreadScan() {
    for (Slot* slot : held_) WaitUnread(*slot);
    slots_.Stop();
    for (std::thread& thread : ahead_threads_) thread.join();
  }
  TwoThreadScan(const TwoThreadScan&) = delete;
  TwoThreadScan& operator=(const TwoThreadScan&) = delete;

  // Reads and feeds the log's bytes (fewer when reading fails), calling
  // `between_reads` (when given) after each chunk fed or parsed ahead here
  // while more is to come.
  void Run(ReadAction between_reads) {
    AheadParser parser(feeder_.Instructions(), &state_);
    for (int64_t next_feed = 0; next_feed < chunks_;) {
      // The next chunk to feed: begun by no thread yet, so read here; or
      // parsed ahead; or being parsed by the second thread, which this one
      // helps meanwhile by parsing a later chunk.
      bool parsed_ahead = true;
      if (!slots_.NextPublished()) {
        if (const std::optional<uint64_t> n = slots_.TryClaim()) {
          Slot& claimed = slots_.At(*n);
          claimed.index = static_cast<int64_t>(*n);
          if (claimed.index != next_feed) {
            ReadAndParseAhead(claimed, parser);
            slots_.Publish(*n);
            if (between_reads != nullptr) between_reads(state_);
            continue;
          }
          Read(claimed);
          slots_.Publish(*n);
          parsed_ahead = false;
        }
      }
      Slot& slot = slots_.Take();
      const bool complete = slot.size == slot.want;
      if (parsed_ahead) {
        FeedParsedAhead(feeder_, state_, slot.Chunk(), slot.ahead,
                        &slot.readers);
      } else {
        feeder_.Feed(slot.Chunk());
        if (state_.AnonymisedFormat) anonymised_seen_ = true;
      }
      held_.push_back(&slot);
      const int64_t fed_to = slot.Offset() + static_cast<int64_t>(slot.size);
      if (!complete) {
        // Reading failed, or the log shrank: the scan ends with the bytes
        // before.
        LogFile(state_).ContinueAfter(fed_to, true, slot.error);
        return;
      }
      if (windows_ != nullptr && !PassMapped(slot.Offset(), fed_to)) return;
      GiveBackRead(kMostHeld);
      ++next_feed;
      if (next_feed == chunks_) {
        LogFile(state_).ContinueAfter(fed_to);
      } else if (between_reads != nullptr) {
        state_.BytesFed = fed_to;
        between_reads(state_);
      }
    }
  }

 private:
  // Room for a chunk on each thread parsing ahead and for those parsed
  // waiting their turn.
  static constexpr size_t kChunkSlots = 12;
  // The most slots fed and held for the command's threads to read.
  static constexpr size_t kMostHeld = kChunkSlots - 4;
  // The most threads that parse ahead for a command reading every field.
  static constexpr size_t kMostFullAheadThreads = 4;

  // How many threads parse ahead for the command of `state`: one, or for
  // a command reading every field of a record, one for every three cores,
  // at least two and up to kMostFullAheadThreads. On two cores or fewer it
  // stays one: a second would only take turns on the cores with the
  // command's own threads, which then wait the longer.
  static size_t AheadThreads(const ProgramState& state) {
    const size_t cores = cores::UsableCores();
    if (!state.FullRecords || cores <= 2) return 1;
    return std::clamp<size_t>(cores / 3, 2, kMostFullAheadThreads);
  }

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
    AheadParse ahead;
    // The command's threads still to read the records of `ahead` (see
    // TakeChunk); 0 when none.
    std::atomic<int> readers = 0;
    int64_t Offset() const { return index * static_cast<int64_t>(chunk_bytes); }
    std::string_view Chunk() const {
      return {mapped != nullptr ? mapped : bytes, size};
    }
  };

  // After the chunk from `from` to `to` has been fed from the mapping: ends
  // the scan at `from` when a page before `to` could not be read (the log
  // shrank, or failed), and returns false; otherwise returns true.
  bool PassMapped(int64_t from, int64_t to) {
    switch (windows_->FaultBefore(to)) {
      case MappedReader::Fault::kNone:
        return true;
      case MappedReader::Fault::kShrank:
        LogFile(state_).ContinueAfter(from);
        LogFile(state_).MarkChanged();
        return false;
      case MappedReader::Fault::kUnreadable:
        LogFile(state_).ContinueAfter(from, true, EIO);
        return false;
    }
    return false;
  }

  // Waits until the command's threads have read the slot's records. They
  // only count `readers` down, and never touch the slot after, so that the
  // slot may go once it reads 0; the wait is short, as each thread reads a
  // chunk at a time, and sleeps a little between looks.
  static void WaitUnread(const Slot& slot) {
    for (int looks = 0; slot.readers.load(std::memory_order_acquire) != 0;
         ++looks) {
      if (looks < 64) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    }
  }

  // Gives back the slots held, oldest first, whose records have been read,
  // waiting for the oldest while more than `most` are held; a chunk's
  // pages in the mapping go with its slot.
  void GiveBackRead(size_t most) {
    while (!held_.empty()) {
      Slot& oldest = *held_.front();
      if (held_.size() > most) {
        WaitUnread(oldest);
      } else if (oldest.readers.load(std::memory_order_acquire) != 0) {
        return;
      }
      if (oldest.mapped != nullptr) {
        windows_->Release(oldest.Offset() + static_cast<int64_t>(oldest.size));
      }
      held_.pop_front();
      slots_.Release();
    }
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
    slot.size = LogFile(state_).ReadAt(slot.bytes, slot.want, slot.Offset(),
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

  // A thread parsing ahead: reads and parses the next chunk no thread has
  // begun, until the scan ends.
  void Ahead() {
    AheadParser parser(feeder_.Instructions(), &state_);
    while (const std::optional<uint64_t> n = slots_.Claim()) {
      Slot& slot = slots_.At(*n);
      slot.index = static_cast<int64_t>(*n);
      ReadAndParseAhead(slot, parser);
      slots_.Publish(*n);
    }
  }

  ProgramState& state_;
  FastFeeder& feeder_;
  const int64_t length_;
  const size_t chunk_bytes_;
  std::unique_ptr<char, FreeBuffers> buffers_;
  // The log's mapping; null when it is read.
  std::unique_ptr<MappedReader> windows_;
  int64_t chunks_ = 0;
  // The chunks, in slots filled by either thread and fed in order by this
  // one.
  BoundedRing<Slot, kChunkSlots> slots_;
  // The slots fed and not yet given back, oldest first.
  std::deque<Slot*> held_;
  // Whether a chunk parsed so far set the "anon-" flag.
  std::atomic<bool> anonymised_seen_ = false;
  // Last: they start once the rest is ready.
  std::vector<std::thread> ahead_threads_;
};

}  // namespace

void ScanOnTwoThreads(ProgramState& state, FastFeeder& feeder, int64_t length,
                      ReadAction between_reads, size_t chunk_bytes) {
  // When an action throws, the scan's destructor stops and joins its second
  // thread before the exception goes on.
  TwoThreadScan(state, feeder, length, chunk_bytes).Run(between_reads);
}

}  // namespace la::scanner_internal
