// A plain file read in place: its bytes mapped into memory in windows, so
// that a scan parses them where the system keeps them instead of copying
// them into buffers first. A scan asks for views of the bytes in file order
// (two threads may ask at once) and releases the pages it has passed, so
// that the memory the mapping holds stays small whatever the file's size.
//
// A file that shrinks under the mapping leaves pages past its new end that
// cannot be read: touching one raises SIGBUS. A handler maps a page of zeros
// over such a page, in whichever thread touched it, and notes the fault for
// the scan to find (Fault()); the read goes on over the zeros. A SIGBUS that
// is not about a mapped window is passed on to the handling the program had
// before (the console's cleanup, a sanitizer's report, or the default).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace la {

// Bytes a window maps unless told otherwise.
inline constexpr size_t kDefaultWindowBytes = size_t{64} << 20;

// Whether reading the plain file open as `fd` through a mapping costs less
// than reading it with reads: times both over the same bytes at a few
// places spread over the file's first `length` bytes, and says whether the
// mapping was clearly faster at most of them.
// REQUIRES: length >= 16 MiB.
bool MappingPays(int fd, int64_t length);

// Views of a plain file's bytes, in place, through windows mapped onto it.
class MappedReader {
 public:
  // What the fault handler noted about the windows' pages.
  enum class Fault {
    kNone,
    // A page lay past the file's end when touched: the file shrank.
    kShrank,
    // A page within the file could not be read (an I/O error).
    kUnreadable,
  };

  // Windows onto the `length` bytes of the plain file open as `fd` that
  // follow its first `skip` bytes, each of about `window_bytes` (rounded up
  // to whole pages); a view is at most `max_view` bytes long. Offsets count
  // from the first byte after the skipped ones. Returns null when the fault
  // handler cannot be installed.
  // REQUIRES: `fd` stays open while the windows exist; length > 0;
  // window_bytes > 0; max_view > 0; skip >= 0.
  static std::unique_ptr<MappedReader> Open(int fd, int64_t length,
                                            size_t window_bytes,
                                            size_t max_view, int64_t skip = 0);
  ~MappedReader();
  MappedReader(const MappedReader&) = delete;
  MappedReader& operator=(const MappedReader&) = delete;

  // The bytes [offset, offset + n) of the file, in place; null when they
  // cannot be mapped (the caller reads them instead). Several threads may
  // ask at once.
  // REQUIRES: n <= max_view; offset + n <= length; no Release past offset.
  const char* View(int64_t offset, size_t n);
  // Unmaps the whole pages before byte `offset`: nothing reads them again.
  void Release(int64_t offset);
  // What the handler noted about the pages before byte `offset`: kShrank
  // or kUnreadable when it met one there, the latter when any of them was
  // within the file when touched. At the end (`offset` the length), also
  // kShrank for a file now shorter than the length.
  Fault FaultBefore(int64_t offset) const;

 private:
  struct Window {
    int64_t index = 0;  // the window's place: it maps from index * step
    char* base = nullptr;
    size_t size = 0;
    size_t released = 0;  // bytes at its start already unmapped
    int slot = -1;        // where the fault handler finds it
  };

  MappedReader(int fd, int64_t length, size_t step, size_t max_view,
               size_t page, int64_t skip);
  // Maps window `index`; false when the system refuses.
  bool MapWindow(int64_t index, Window& window);
  // Unmaps the rest of `window` and forgets it.
  void Unmap(Window& window);

  const int fd_;
  // Past the file's first skip_ bytes, which views leave out. Inside, as
  // the windows are mapped, offsets are the file's own.
  const int64_t skip_;
  const int64_t length_;  // in the file: the end of the bytes viewed
  const size_t step_;     // file bytes between the starts of two windows
  const size_t max_view_;
  const size_t page_;
  std::mutex mutex_;
  std::vector<Window> windows_;  // under mutex_
  // Written by the fault handler: the file offset of the first page it met,
  // and the Fault values it noted, one bit each.
  std::atomic<int64_t> fault_at_{INT64_MAX};
  std::atomic<int> fault_bits_{0};
};

}  // namespace la
