#include "files/mapped_reader.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace la {
namespace {

// Where the fault handler looks for the mapped windows. A signal handler
// cannot reach the objects that own the windows, so this one record lives
// at file scope; the handler reads it with lock-free atomics only.
struct GuardedWindow {
  std::atomic<bool> taken{false};
  // Nonzero while the window is mapped; set last and cleared first.
  std::atomic<uintptr_t> end{0};
  // The first byte still mapped; it moves on as the pages before it go.
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> origin{0};     // where the window was mapped
  std::atomic<int64_t> file_offset{0};  // of the byte at `origin`
  std::atomic<int> fd{-1};
  std::atomic<std::atomic<int64_t>*> fault_at{nullptr};
  std::atomic<std::atomic<int>*> fault_bits{nullptr};
};

constexpr int kGuardedWindows = 64;
constexpr size_t kHugePageBytes = size_t{2} << 20;

struct FaultGuard {
  GuardedWindow windows[kGuardedWindows];
  std::atomic<size_t> page{4096};
  // The SIGBUS handling the program had before ours; written before ours is
  // installed, under `install`.
  struct sigaction previous = {};
  std::mutex install;
};
FaultGuard guard;

static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free &&
              std::atomic<std::atomic<int>*>::is_always_lock_free &&
              std::atomic<std::atomic<int64_t>*>::is_always_lock_free);

// Puts the default handling of `signal_number` back.
void RestoreDefault(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

// Hands a SIGBUS that is not ours to the handling the program had before,
// as the system would have: a handler that asked to be reset is reset
// first. The default (and an ignored fault, which the system does not
// ignore) comes back for a fault, whose instruction then faults again; a
// signal that was sent is sent again.
void PassOn(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& previous = guard.previous;
  const bool handler =
      (previous.sa_flags & SA_SIGINFO)
          ? previous.sa_sigaction != nullptr
          : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
  const bool sent = info == nullptr || info->si_code <= 0;
  if (!handler) {
    if (sent && previous.sa_handler == SIG_IGN) return;
    RestoreDefault(signal_number);
    if (sent) ::raise(signal_number);
    return;
  }
  if (previous.sa_flags & SA_RESETHAND) RestoreDefault(signal_number);
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal_number, info, context);
  } else {
    previous.sa_handler(signal_number);
  }
}

// The SIGBUS handler: a fault in a mapped window gets a page of zeros and a
// note; anything else is passed on. Async-signal-safe.
void OnBusError(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const size_t page = guard.page.load(std::memory_order_relaxed);
    for (GuardedWindow& window : guard.windows) {
      const uintptr_t end = window.end.load(std::memory_order_acquire);
      const uintptr_t begin = window.begin.load(std::memory_order_acquire);
      if (end == 0 || address < begin || address >= end) continue;
      const uintptr_t at = address & ~(uintptr_t{page} - 1);
      const int64_t offset =
          window.file_offset.load(std::memory_order_relaxed) +
          static_cast<int64_t>(at - window.origin.load());
      struct stat info_now;
      const bool within = ::fstat(window.fd.load(), &info_now) == 0 &&
                          offset < info_now.st_size;
      const void* zeros =
          ::mmap(reinterpret_cast<void*>(at), page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      window.fault_bits.load()->fetch_or(
          1 << static_cast<int>(within ? MappedReader::Fault::kUnreadable
                                       : MappedReader::Fault::kShrank));
      // After the bits: a reader that sees the offset sees them too.
      std::atomic<int64_t>& first = *window.fault_at.load();
      for (int64_t seen = first.load();
           offset < seen && !first.compare_exchange_weak(seen, offset);) {
      }
      errno = saved_errno;
      return;
    }
  }
  PassOn(signal_number, info, context);
  errno = saved_errno;
}

// Installs the handler, unless it is installed already; what was installed
// before becomes the handling it passes other faults on to. Called whenever
// windows are opened: a console or a test may have put its own handler in
// the meantime.
bool InstallHandler(size_t page) {
  std::lock_guard lock(guard.install);
  guard.page.store(page, std::memory_order_relaxed);
  struct sigaction current;
  if (::sigaction(SIGBUS, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError) {
    return true;
  }
  guard.previous = current;
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  // SA_NODEFER: a handler passed on to may raise the signal again.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGBUS, &action, nullptr) == 0;
}

// Takes a free place in the guard for a window; -1 when none is free.
int Guard(char* base, size_t size, int64_t file_offset, int fd,
          std::atomic<int64_t>* fault_at, std::atomic<int>* fault_bits) {
  for (int i = 0; i < kGuardedWindows; ++i) {
    GuardedWindow& window = guard.windows[i];
    bool free = false;
    if (!window.taken.compare_exchange_strong(free, true)) continue;
    window.begin.store(reinterpret_cast<uintptr_t>(base));
    window.origin.store(reinterpret_cast<uintptr_t>(base));
    window.file_offset.store(file_offset);
    window.fd.store(fd);
    window.fault_at.store(fault_at);
    window.fault_bits.store(fault_bits);
    window.end.store(reinterpret_cast<uintptr_t>(base) + size,
                     std::memory_order_release);
    return i;
  }
  return -1;
}

// Moves the start of the window in the guard's place `slot` to `begin`,
// before the pages in front of it are unmapped.
void Narrow(int slot, char* begin) {
  guard.windows[slot].begin.store(reinterpret_cast<uintptr_t>(begin),
                                  std::memory_order_release);
}

// Frees the guard's place `slot`, before its window is unmapped.
void Unguard(int slot) {
  GuardedWindow& window = guard.windows[slot];
  window.end.store(0, std::memory_order_release);
  window.taken.store(false, std::memory_order_release);
}

// Maps `size` bytes of the file `fd` from `from`, read-only, at an address
// aligned as the file offset is, to a huge page, so that the system may map
// the file's huge pages of cache whole: every page mapped costs more than
// the bytes it holds. Null when the system refuses.
char* MapAligned(int fd, off_t from, size_t size) {
  void* room = ::mmap(nullptr, size + kHugePageBytes, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return nullptr;
  const auto room_start = reinterpret_cast<uintptr_t>(room);
  const uintptr_t room_end = room_start + size + kHugePageBytes;
  // The first address in the room that lies as far into a huge page as
  // `from` does.
  const uintptr_t aligned =
      room_start + ((static_cast<uintptr_t>(from) - room_start) &
                    (uintptr_t{kHugePageBytes} - 1));
  void* base = ::mmap(reinterpret_cast<void*>(aligned), size, PROT_READ,
                      MAP_PRIVATE | MAP_FIXED, fd, from);
  // The room around the mapping goes again.
  if (aligned > room_start) ::munmap(room, aligned - room_start);
  if (room_end > aligned + size) {
    ::munmap(reinterpret_cast<void*>(aligned + size),
             room_end - (aligned + size));
  }
  if (base == MAP_FAILED) {
    ::munmap(reinterpret_cast<void*>(aligned), size);
    return nullptr;
  }
  ::madvise(base, size, MADV_HUGEPAGE);
  return static_cast<char*>(base);
}

}  // namespace

bool MappingPays(int fd, int64_t length) {
  constexpr size_t kProbeBytes = size_t{1} << 20;
  constexpr int kRounds = 7;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  // Touched first: a scan reads into buffers it has used before.
  std::unique_ptr<char[]> buffer(new char[kProbeBytes]());
  auto now = [] { return std::chrono::steady_clock::now(); };
  // Each round reads and maps the same bytes, one right after the other,
  // and the mapping must be faster in most rounds: a round that the
  // machine's other work delays counts once only.
  int mapping_faster = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Bytes spread over the file, as a window would map them: parts of a
    // file may be cached in huge pages, others not.
    const off_t from = static_cast<off_t>(length / (kRounds + 1) * (round + 1) /
                                          kHugePageBytes * kHugePageBytes);
    // Read once untimed, so that both ways find the bytes in the cache: a
    // log read from disk waits for the disk either way.
    auto start = now();
    for (int pass = 0; pass < 2; ++pass) {
      start = now();
      if (::pread(fd, buffer.get(), kProbeBytes, from) !=
          static_cast<ssize_t>(kProbeBytes)) {
        return false;
      }
    }
    const auto reading = now() - start;
    start = now();
    char* mapped = MapAligned(fd, from, kProbeBytes);
    if (mapped == nullptr) return false;
    const volatile char* bytes = mapped;
    for (size_t at = 0; at < kProbeBytes; at += page) (void)bytes[at];
    ::munmap(mapped, kProbeBytes);
    // By a clear margin: a wrong guess for the mapping costs more than one
    // for the reads.
    if ((now() - start) * 5 < reading * 4) ++mapping_faster;
  }
  return 2 * mapping_faster > kRounds;
}

std::unique_ptr<MappedReader> MappedReader::Open(int fd, int64_t length,
                                                 size_t window_bytes,
                                                 size_t max_view,
                                                 int64_t skip) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  if (!InstallHandler(page)) return nullptr;
  const size_t step = (window_bytes + page - 1) / page * page;
  return std::unique_ptr<MappedReader>(
      new MappedReader(fd, length, step, max_view, page, skip));
}

MappedReader::MappedReader(int fd, int64_t length, size_t step, size_t max_view,
                           size_t page, int64_t skip)
    : fd_(fd),
      skip_(skip),
      length_(skip + length),
      step_(step),
      max_view_(max_view),
      page_(page) {}

MappedReader::~MappedReader() {
  for (Window& window : windows_) Unmap(window);
}

const char* MappedReader::View(int64_t offset, size_t n) {
  offset += skip_;
  const int64_t index = offset / static_cast<int64_t>(step_);
  std::lock_guard lock(mutex_);
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [&](const Window& w) { return w.index == index; });
  if (found == windows_.end()) {
    Window window;
    if (!MapWindow(index, window)) return nullptr;
    windows_.push_back(window);
    found = windows_.end() - 1;
  }
  const size_t at =
      static_cast<size_t>(offset - index * static_cast<int64_t>(step_));
  if (at < found->released || at + n > found->size) return nullptr;
  return found->base + at;
}

bool MappedReader::MapWindow(int64_t index, Window& window) {
  const int64_t from = index * static_cast<int64_t>(step_);
  // Windows overlap by a view's length, so that every view lies within the
  // window it starts in.
  const size_t size = static_cast<size_t>(std::min<int64_t>(
      length_ - from, static_cast<int64_t>(step_ + max_view_)));
  char* base = MapAligned(fd_, static_cast<off_t>(from), size);
  if (base == nullptr) return false;
  window.index = index;
  window.base = base;
  window.size = size;
  window.slot = Guard(window.base, size, from, fd_, &fault_at_, &fault_bits_);
  if (window.slot < 0) {
    ::munmap(base, size);
    return false;
  }
  return true;
}

void MappedReader::Release(int64_t offset) {
  offset += skip_;
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < windows_.size();) {
    Window& window = windows_[i];
    const int64_t from = window.index * static_cast<int64_t>(step_);
    if (offset >= from + static_cast<int64_t>(window.size)) {
      Unmap(window);
      windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (offset > from) {
      const size_t passed =
          static_cast<size_t>(offset - from) / kHugePageBytes * kHugePageBytes;
      if (passed > window.released) {
        Narrow(window.slot, window.base + passed);
        ::munmap(window.base + window.released, passed - window.released);
        window.released = passed;
      }
    }
    ++i;
  }
}

void MappedReader::Unmap(Window& window) {
  Unguard(window.slot);
  if (window.size > window.released) {
    ::munmap(window.base + window.released, window.size - window.released);
  }
}

MappedReader::Fault MappedReader::FaultBefore(int64_t offset) const {
  offset += skip_;
  if (fault_at_.load(std::memory_order_acquire) >= offset) {
    // Past the new end of a shrunk file, its last page reads as zeros
    // without a fault: only its size tells.
    struct stat info;
    if (offset >= length_ && ::fstat(fd_, &info) == 0 &&
        info.st_size < length_) {
      return Fault::kShrank;
    }
    return Fault::kNone;
  }
  const int bits = fault_bits_.load(std::memory_order_acquire);
  return (bits & (1 << static_cast<int>(Fault::kUnreadable)))
             ? Fault::kUnreadable
             : Fault::kShrank;
}

}  // namespace la
