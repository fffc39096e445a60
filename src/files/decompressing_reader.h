// The decompressed bytes of a compressed file, made on a thread of their own
// ahead of the reader, in a small ring of buffers: while the reader works
// through one buffer the thread fills the next ones, so reading costs about
// what the slower of the two sides costs.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "files/bounded_ring.h"
#include "files/compression.h"

namespace la {

class DecompressingReader {
 public:
  // Why the decompressed bytes ended early.
  enum class Failure {
    kNone,            // they did not: the data is complete
    kCorrupt,         // the compressed data is damaged
    kTruncated,       // the file ends inside a member or frame
    kReadError,       // the file could not be read (ErrorNumber() tells why)
    kShrank,          // the file ended before its length given at the start
    kWindowTooLarge,  // a frame needs a larger window than is allowed
                      // (RefusedWindow() tells how large)
  };

  // Starts decompressing the first `length` bytes of the file open as `fd`,
  // in `format` (not kNone): the bytes `already_read` (at most a few, counted
  // in `length`), then the file from its current position; bytes after
  // `length` are left unread. The descriptor stays the caller's; it must stay
  // open until the reader is gone.
  DecompressingReader(int fd, Compression format, int64_t length,
                      std::string_view already_read = {});
  DecompressingReader(const DecompressingReader&) = delete;
  DecompressingReader& operator=(const DecompressingReader&) = delete;
  // Stops the thread, also when not every byte has been read.
  ~DecompressingReader();

  // Copies the next decompressed bytes, up to `n`, to `buffer`; fewer only
  // at the end of the data, 0 once it has ended or failed.
  size_t Read(char* buffer, size_t n);

  // Once Read has returned 0: why the data ended.
  Failure GetFailure() const { return failure_; }
  // The errno of a kReadError.
  int ErrorNumber() const { return error_number_; }
  // The window in bytes that the refused frame of a kWindowTooLarge needs.
  uint64_t RefusedWindow() const { return refused_window_; }
  // Decompressed bytes handed out by Read so far: after a failure, the good
  // bytes before it.
  int64_t Delivered() const { return delivered_; }

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    bool last = false;  // no slot follows
  };

  // The thread: fills the slots in turn, a few ahead of the reader.
  void Run();
  // Decompresses into `slot` until it is full or the data ends.
  void Fill(Slot& slot);
  // Reads more of the file after the input not yet decoded. Returns kNone,
  // or kReadError or kShrank when the read fails.
  Failure Refill();
  // The next filled slot, waiting for it (or filling it, without a thread).
  Slot& Take();

  static constexpr uint64_t kBufferSlots = 4;

  const int fd_;
  std::unique_ptr<Decoder> decoder_;
  // Compressed input: [input_begin_, input_end_) of input_ is not decoded.
  std::vector<uint8_t> input_;
  size_t input_begin_ = 0;
  size_t input_end_ = 0;
  bool input_ended_ = false;
  int64_t unread_ = 0;   // bytes of the file still to read
  bool to_end_ = false;  // the length is unknown: read to the end
  // Written by the thread before it hands out the last slot.
  Failure failure_ = Failure::kNone;
  int error_number_ = 0;
  uint64_t refused_window_ = 0;
  // Filled by the thread, taken by the reader.
  BoundedRing<Slot, kBufferSlots> slots_;

  // The reader's side.
  Slot* current_ = nullptr;
  size_t offset_ = 0;  // bytes of *current_ already read
  bool ended_ = false;
  int64_t delivered_ = 0;

  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace la
