#include "follow/follow_log.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "files/compression.h"
#include "files/errno_text.h"
#include "files/input_file.h"
#include "stream/stream_name.h"

namespace la {
namespace {

// Set by the handler of SIGINT and SIGTERM; a handler reaches nothing but a
// flag of static storage.
volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }

// The most read at once, and how long the loop waits for more when there
// was nothing: a log's lines reach the page within this, and an idle log
// costs a few reads a second.
constexpr size_t kReadBytes = size_t{4} << 20;
constexpr int kWaitMs = 200;
// The first bytes of a followed file, compared before each read: a file
// truncated and written again past where it was read has other first bytes.
constexpr size_t kFirstBytes = 256;

// Up to `n` bytes of `fd` from `offset`; `*error` is the errno of a read
// that failed, else 0.
std::string BytesAt(int fd, int64_t offset, size_t n, int* error) {
  std::string bytes(n, '\0');
  size_t got = 0;
  *error = 0;
  while (got < n) {
    const ssize_t part = ::pread(fd, bytes.data() + got, n - got,
                                 static_cast<off_t>(offset) + got);
    if (part > 0) {
      got += static_cast<size_t>(part);
    } else if (part == 0) {
      break;
    } else if (errno != EINTR) {
      *error = errno;
      break;
    }
  }
  bytes.resize(got);
  return bytes;
}

// The state of following one log.
class Follower {
 public:
  Follower(FollowStart start, const FollowActions& actions)
      : start_(std::move(start)), actions_(actions) {
    fd_ = start_.descriptor;
    carry_ = std::move(start_.tail);
  }
  ~Follower() {
    if (fd_ >= 0) ::close(fd_);
  }
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Goes on after what the scan read of the file: the line it left
  // unfinished is kept, and the last state line before it found. Returns an
  // empty text or the line of the failure.
  std::string Begin() {
    if (start_.stream) return "";
    struct stat info;
    if (::fstat(fd_, &info) != 0) return Failure(errno);
    identity_ = {info.st_dev, info.st_ino, true};
    int error = 0;
    first_ = BytesAt(fd_, 0, kFirstBytes, &error);
    offset_ = start_.read_bytes;
    // The unfinished line starts after the last line feed read.
    int64_t line_start = 0;
    for (int64_t end = offset_; end > 0 && error == 0;) {
      const int64_t from = std::max<int64_t>(0, end - (int64_t{64} << 10));
      const std::string block =
          BytesAt(fd_, from, static_cast<size_t>(end - from), &error);
      const size_t line_feed = block.rfind('\n');
      if (line_feed != std::string::npos) {
        line_start = from + static_cast<int64_t>(line_feed) + 1;
        break;
      }
      end = from;
    }
    // A format whose lines set how later ones are read needs the last
    // such line: the file is read from its start for it.
    const int64_t mark =
        first_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    for (int64_t at = mark;
         !start_.state_lines.empty() && at < line_start && error == 0;) {
      const std::string block = BytesAt(
          fd_, at,
          static_cast<size_t>(std::min<int64_t>(line_start - at, kReadBytes)),
          &error);
      if (block.empty()) break;
      CompleteLines(block);
      at += static_cast<int64_t>(block.size());
    }
    if (error == 0) {
      carry_ = BytesAt(fd_, line_start,
                       static_cast<size_t>(offset_ - line_start), &error);
    }
    if (line_start == 0) {
      carry_.erase(0, std::min(carry_.size(), static_cast<size_t>(mark)));
    }
    state_line_before_ = state_line_;
    return error == 0 ? "" : Failure(error);
  }

  // Reads what was added since the last call and tallies its complete
  // lines. Sets `*added` when there was something, `*ended` when a pipe
  // ended. Returns an empty text or the line of the failure.
  std::string Step(bool* added, bool* ended) {
    *added = *ended = false;
    std::string bytes;
    if (start_.stream) {
      if (!WaitReadable(fd_, kWaitMs)) return "";
      bytes.resize(kReadBytes);
      const ssize_t got = ::read(fd_, bytes.data(), bytes.size());
      if (got < 0) return errno == EINTR ? "" : Failure(errno);
      *ended = got == 0;
      bytes.resize(static_cast<size_t>(got));
    } else {
      std::string failure = ReadFile(&bytes);
      if (!failure.empty()) return failure;
    }
    if (bytes.empty()) return "";
    *added = true;
    std::string lines = CompleteLines(bytes);
    if (lines.empty()) return "";
    if (!start_.state_lines.empty() && !state_line_before_.empty()) {
      lines.insert(0, state_line_before_);
    }
    state_line_before_ = state_line_;
    return actions_.tally(std::move(lines));
  }

  // Whether the last Step found nothing to read: the loop waits then.
  bool Idle() const { return idle_; }

 private:
  // Reads the file's next bytes into `*bytes`, from its start again when it
  // was truncated in place, and from the new file at its name once it was
  // rotated and the old one is read to its end.
  std::string ReadFile(std::string* bytes) {
    idle_ = false;
    struct stat info;
    if (::fstat(fd_, &info) != 0) return Failure(errno);
    int error = 0;
    const bool rewritten = info.st_size < offset_ ||
                           BytesAt(fd_, 0, first_.size(), &error) != first_;
    if (error != 0) return Failure(error);
    if (rewritten) Restart();
    if (info.st_size == offset_) {
      const FileIdentity now = IdentityOf(start_.name);
      if (!now.valid || now == identity_) {
        idle_ = true;
        return "";
      }
      return Reopen();
    }
    *bytes = BytesAt(fd_, offset_,
                     static_cast<size_t>(
                         std::min<int64_t>(info.st_size - offset_, kReadBytes)),
                     &error);
    if (error != 0) return Failure(error);
    if (offset_ == 0) {
      first_ = BytesAt(fd_, 0, kFirstBytes, &error);
      if (CompressionOf(first_) != Compression::kNone) {
        return start_.name +
               " is compressed now: a compressed log cannot be "
               "followed";
      }
      if (bytes->starts_with(kByteOrderMark)) {
        bytes->erase(0, kByteOrderMark.size());
        offset_ += static_cast<int64_t>(kByteOrderMark.size());
      }
    }
    offset_ += static_cast<int64_t>(bytes->size());
    return "";
  }

  // Opens the new file at the log's name, to be read from its start.
  std::string Reopen() {
    const int fd = ::open(start_.name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      return Failure(error);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return "cannot follow " + start_.name + ": not a regular file";
    }
    ::close(fd_);
    fd_ = fd;
    identity_ = {info.st_dev, info.st_ino, true};
    Restart();
    return "";
  }

  // The file is read again from its start: its unfinished line is gone.
  void Restart() {
    offset_ = 0;
    first_.clear();
    carry_.clear();
  }

  // The complete lines of the line begun before and `bytes`; the rest is
  // kept for the next call. Notes the last state line among them.
  std::string CompleteLines(std::string_view bytes) {
    const size_t end = bytes.rfind('\n');
    if (end == std::string_view::npos) {
      carry_.append(bytes);
      return "";
    }
    std::string lines = std::move(carry_);
    lines.append(bytes.substr(0, end + 1));
    carry_.assign(bytes.substr(end + 1));
    const std::string_view prefix = start_.state_lines;
    for (size_t at = 0; !prefix.empty() && at < lines.size();) {
      const size_t next = lines.find('\n', at) + 1;
      if (std::string_view(lines).substr(at).starts_with(prefix)) {
        state_line_.assign(lines, at, next - at);
      }
      at = next;
    }
    return lines;
  }

  std::string Failure(int error) const {
    return "cannot follow " + start_.name + ": " + ErrnoText(error);
  }

  FollowStart start_;
  const FollowActions& actions_;
  int fd_ = -1;
  FileIdentity identity_;
  int64_t offset_ = 0;             // of the next byte to read, in the file
  std::string first_;              // its first bytes when they were last read
  std::string carry_;              // the line begun, not yet ended
  std::string state_line_;         // the last state line read
  std::string state_line_before_;  // the last one before the lines tallied
  bool idle_ = false;
};

// While it lives, SIGINT and SIGTERM wait.
class BlockedStops {
 public:
  BlockedStops() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~BlockedStops() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  BlockedStops(const BlockedStops&) = delete;
  BlockedStops& operator=(const BlockedStops&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

int FollowLog(FollowStart start, int seconds, const FollowActions& actions,
              std::FILE* errors) {
  const auto fail = [&](const std::string& text) {
    std::fprintf(errors, "log-analyser: %s\n", text.c_str());
    return 1;
  };
  stop_requested = 0;
  struct sigaction stop = {};
  stop.sa_handler = RequestStop;
  sigemptyset(&stop.sa_mask);
  // Those started ignored stay ignored.
  for (const int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction before;
    if (sigaction(signal_number, nullptr, &before) == 0 &&
        before.sa_handler != SIG_IGN) {
      sigaction(signal_number, &stop, nullptr);
    }
  }
  // A signal while the files are written ends the program once they are.
  const auto write = [&] {
    const BlockedStops blocked;
    return actions.write();
  };
  using Clock = std::chrono::steady_clock;
  std::string failure = write();
  if (!failure.empty()) return fail(failure);
  Clock::time_point written = Clock::now();
  Follower follower(std::move(start), actions);
  failure = follower.Begin();
  if (!failure.empty()) return fail(failure);
  bool pending = false;
  for (bool ended = false; !ended && stop_requested == 0;) {
    bool added = false;
    failure = follower.Step(&added, &ended);
    if (!failure.empty()) return fail(failure);
    pending = pending || added;
    if (pending && Clock::now() - written >= std::chrono::seconds(seconds)) {
      failure = write();
      if (!failure.empty()) return fail(failure);
      written = Clock::now();
      pending = false;
    }
    // A signal ends the wait early.
    if (follower.Idle() && stop_requested == 0) ::poll(nullptr, 0, kWaitMs);
  }
  if (pending) {
    failure = write();
    if (!failure.empty()) return fail(failure);
  }
  return 0;
}

}  // namespace la
