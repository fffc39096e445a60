#include "state/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>

#include "state/decompressing_reader.h"

namespace la {
namespace {

constexpr size_t kOutputBufferBytes = 1 << 16;
// The longest unfinished line a compressed output holds back.
constexpr size_t kHeldLineBytes = 1 << 20;

constexpr char kSymbolicLinkText[] = "is a symbolic link";
constexpr char kNotRegularText[] = "not a regular file";

// Temporary names: a fixed prefix and random letters and digits, of a fixed
// length whatever the target's name.
constexpr char kTemporaryPrefix[] = ".la-";
constexpr size_t kTemporaryNameBytes = sizeof kTemporaryPrefix - 1 + 6;

std::string TemporaryName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = kTemporaryPrefix;
  while (name.size() < kTemporaryNameBytes) {
    name += kLetters[random() % (sizeof kLetters - 1)];
  }
  return name;
}

// The named temporary files that exist while their outputs are unfinished,
// for the signal handlers to remove. A slot is free, being filled, or holds a
// file; a handler reads only a slot that holds one. The program writes one or
// two replacing files at a time.
constexpr int kSlotFree = 0;
constexpr int kSlotFilling = 1;
constexpr int kSlotHoldsFile = 2;
struct UnfinishedFile {
  std::atomic<int> state{kSlotFree};
  int folder_fd = -1;
  char name[kTemporaryNameBytes + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
UnfinishedFile unfinished_files[8];

// Returns the slot that now holds `name` in `folder_fd`, or -1 when all are
// taken.
int RegisterUnfinished(int folder_fd, const std::string& name) {
  for (int slot = 0; slot < static_cast<int>(std::size(unfinished_files));
       ++slot) {
    UnfinishedFile& file = unfinished_files[slot];
    int expected = kSlotFree;
    if (!file.state.compare_exchange_strong(expected, kSlotFilling)) continue;
    file.folder_fd = folder_fd;
    std::memcpy(file.name, name.c_str(), kTemporaryNameBytes + 1);
    file.state.store(kSlotHoldsFile, std::memory_order_release);
    return slot;
  }
  return -1;
}

void UnregisterUnfinished(int slot) {
  if (slot >= 0) unfinished_files[slot].state.store(kSlotFree);
}

// Blocks the signals in this thread while it lives, so that no handler runs
// between a temporary file's creation and its registration.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Gives the nameless file open as `fd` the name `name` in `folder_fd`.
// Returns 0 or the error number.
int LinkIn(int fd, int folder_fd, const std::string& name) {
  char own_path[32];
  std::snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, own_path, folder_fd, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  // Without /proc: the descriptor itself, which needs more privileges.
  if (::linkat(fd, "", folder_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// A write past the file-size limit then fails with EFBIG and is reported as
// a full disk would be, instead of ending the program.
void IgnoreFileSizeSignal() {
  static const bool ignored = (std::signal(SIGXFSZ, SIG_IGN), true);
  (void)ignored;
}

}  // namespace

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

InputFile::InputFile() = default;
InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path, std::string* error) {
  Close();
  if (path.empty()) {
    *error = "empty name";
    return false;
  }
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is
  // cleared again once the file is known to be a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *error = ErrnoText(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "not a regular file";
    ::close(fd);
    return false;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  name_ = path;
  length_ = size_at_open_ = info.st_size;
  identity_ = {info.st_dev, info.st_ino, true};
  // The first bytes tell the format. They are read once, here, and handed
  // out again by Read (or to the decompressor).
  head_size_ = head_used_ = 0;
  while (head_size_ < sizeof head_) {
    const ssize_t got =
        ::read(fd_, head_ + head_size_, sizeof head_ - head_size_);
    if (got > 0) {
      head_size_ += static_cast<size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      MarkFailed("Cannot read " + name_ +
                 " after 0 bytes: " + ErrnoText(errno));
      break;
    }
  }
  compression_ = CompressionOf(std::string_view(head_, head_size_));
  if (compression_ != Compression::kNone) {
    length_ = kUnknownLength;
    StartDecompressing();
  }
  return true;
}

void InputFile::StartDecompressing() {
  reader_ = std::make_unique<DecompressingReader>(
      fd_, compression_, size_at_open_, std::string_view(head_, head_size_));
}

size_t InputFile::ReadFully(char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    const size_t part = Read(buffer + got, n - got);
    if (part == 0) break;
    got += part;
  }
  return got;
}

size_t InputFile::Read(char* buffer, size_t n) {
  if (fd_ < 0 || Failed() || n == 0) return 0;
  if (reader_ != nullptr) {
    const size_t got = reader_->Read(buffer, n);
    position_ += static_cast<int64_t>(got);
    if (got == 0) NoteDecompressionEnd();
    return got;
  }
  // The first bytes, kept by Open, then the file after them.
  size_t done = 0;
  if (head_used_ < head_size_) {
    done = std::min(n, head_size_ - head_used_);
    std::memcpy(buffer, head_ + head_used_, done);
    head_used_ += done;
    position_ += static_cast<int64_t>(done);
    if (done == n) return done;
  }
  while (true) {
    const ssize_t got = ::read(fd_, buffer + done, n - done);
    if (got > 0) {
      position_ += got;
      return done + static_cast<size_t>(got);
    }
    if (got == 0) {
      if (position_ < length_) MarkFailed(name_ + " changed while it was read");
      return done;
    }
    if (errno == EINTR) continue;
    MarkFailed("Cannot read " + name_ + " after " + std::to_string(position_) +
               " bytes: " + ErrnoText(errno));
    return done;
  }
}

size_t InputFile::ReadAt(char* buffer, size_t n, int64_t offset,
                         int* error) const {
  *error = 0;
  if (fd_ < 0 || reader_ != nullptr) return 0;
  // The first bytes were read by Open: they are handed out again.
  size_t done = 0;
  if (offset < static_cast<int64_t>(head_size_)) {
    done = std::min(n, head_size_ - static_cast<size_t>(offset));
    std::memcpy(buffer, head_ + offset, done);
  }
  while (done < n) {
    const ssize_t got = ::pread(fd_, buffer + done, n - done,
                                static_cast<off_t>(offset) + done);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      *error = errno;
      break;
    }
  }
  return done;
}

void InputFile::ContinueAfter(int64_t offset, bool ended_early, int error) {
  if (fd_ < 0 || reader_ != nullptr) return;
  if (offset >= static_cast<int64_t>(head_size_)) {
    ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    head_used_ = head_size_;
  } else {
    ::lseek(fd_, static_cast<off_t>(head_size_), SEEK_SET);
    head_used_ = static_cast<size_t>(offset);
  }
  position_ = offset;
  if (!ended_early) return;
  if (error != 0) {
    MarkFailed("Cannot read " + name_ + " after " + std::to_string(position_) +
               " bytes: " + ErrnoText(error));
  } else if (position_ < length_) {
    MarkFailed(name_ + " changed while it was read");
  }
}

void InputFile::NoteDecompressionEnd() {
  // Positions count decompressed bytes, as in the text the log holds.
  const std::string after = " after " + std::to_string(position_) + " bytes";
  switch (reader_->GetFailure()) {
    case DecompressingReader::Failure::kNone:
      break;
    case DecompressingReader::Failure::kCorrupt:
      data_damaged_ = !Failed();
      MarkFailed(name_ + ": compressed data corrupt" + after);
      break;
    case DecompressingReader::Failure::kTruncated:
      data_damaged_ = !Failed();
      MarkFailed(name_ + ": compressed data truncated" + after);
      break;
    case DecompressingReader::Failure::kReadError:
      MarkFailed("Cannot read " + name_ + after + ": " +
                 ErrnoText(reader_->ErrorNumber()));
      break;
    case DecompressingReader::Failure::kShrank:
      MarkFailed(name_ + " changed while it was read");
      break;
    case DecompressingReader::Failure::kWindowTooLarge: {
      constexpr uint64_t kMiB = uint64_t{1} << 20;
      data_damaged_ = !Failed();
      MarkFailed(name_ + ": compressed data needs a " +
                 std::to_string((reader_->RefusedWindow() + kMiB - 1) / kMiB) +
                 " MiB window, more than the " +
                 std::to_string(kMaxWindowBytes / kMiB) +
                 " MiB this program allows");
      break;
    }
  }
}

void InputFile::Rewind() {
  if (fd_ < 0) return;
  reader_.reset();  // its thread reads fd_
  if (::lseek(fd_, 0, SEEK_SET) != 0) return;
  // The next pass reads the file from its first byte: the kept first bytes
  // are not needed any more.
  position_ = 0;
  head_size_ = head_used_ = 0;
  if (compression_ != Compression::kNone) StartDecompressing();
}

bool InputFile::FinishPass(int64_t length) {
  if (fd_ < 0 || Failed()) return !Failed();
  // A compressed file cut back to where a member or frame ends reads as
  // complete data: only its size on disk tells.
  struct stat info;
  const bool shrunk = compression_ != Compression::kNone &&
                      ::fstat(fd_, &info) == 0 && info.st_size < size_at_open_;
  if (shrunk || (length != kUnknownLength && position_ < length) ||
      !(IdentityOf(name_) == identity_)) {
    MarkFailed(name_ + " changed while it was read");
  }
  return !Failed();
}

void InputFile::MarkFailed(std::string text) {
  if (failure_.empty()) failure_ = std::move(text);
}

void InputFile::Close() {
  reader_.reset();  // its thread reads fd_
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
  length_ = size_at_open_ = 0;
  position_ = 0;
  identity_ = {};
  compression_ = Compression::kNone;
  head_size_ = head_used_ = 0;
  failure_.clear();
  data_damaged_ = false;
}

OutputFile::~OutputFile() { Release(); }

void OutputFile::Release() {
  if (folder_fd_ < 0) {
    Close();
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) {
    SignalsHeld held;
    ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    UnregisterUnfinished(unfinished_slot_);
    unfinished_slot_ = -1;
    temp_name_.clear();
  }
  ::close(folder_fd_);
  folder_fd_ = -1;
  buffer_.clear();
}

bool OutputFile::Start(const std::string& path) {
  Release();
  IgnoreFileSizeSignal();
  path_ = path;
  error_.clear();
  column_ = written_ = flushed_ = 0;
  compression_ = Compression::kNone;
  encoder_.reset();
  packed_written_ = cut_point_ = packed_cut_point_ = 0;
  if (path.empty()) {
    error_ = "empty name";
    return false;
  }
  return true;
}

bool OutputFile::Create(const std::string& path) {
  if (!Start(path)) return false;
  // O_NONBLOCK keeps a FIFO without a reader from blocking the open (it fails
  // at once instead); it is cleared again once the file is known to be a
  // regular file.
  fd_ = ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC |
                   O_NOCTTY | O_NOFOLLOW,
               0666);
  if (fd_ < 0) {
    const int error_number = errno;
    struct stat info;
    error_ = error_number == ELOOP && ::lstat(path.c_str(), &info) == 0 &&
                     S_ISLNK(info.st_mode)
                 ? kSymbolicLinkText
                 : ErrnoText(error_number);
    return false;
  }
  struct stat info;
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    error_ = kNotRegularText;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool OutputFile::CreateReplacing(const std::string& path) {
  if (!Start(path)) return false;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name_.empty()) {
    error_ = ErrnoText(EISDIR);
    return false;
  }
  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    error_ = ErrnoText(errno);
    return false;
  }
  // The old file decides what may be replaced and the new file's mode.
  struct stat old;
  const bool replacing =
      ::fstatat(folder_fd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing) {
    if (S_ISLNK(old.st_mode)) {
      error_ = kSymbolicLinkText;
    } else if (!S_ISREG(old.st_mode)) {
      error_ = kNotRegularText;
    } else if (::faccessat(folder_fd_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
      error_ = ErrnoText(errno);
    }
  } else if (errno != ENOENT) {
    error_ = ErrnoText(errno);
  }
  if (error_.empty()) {
    fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Without files that have no name (a file system or a kernel that lacks
    // them), a named temporary file stands in.
    if (fd_ < 0 &&
        (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      CreateNamedTemporary();
    } else if (fd_ < 0) {
      error_ = ErrnoText(errno);
    }
  }
  if (!error_.empty()) {
    Release();
    return false;
  }
  if (replacing) {
    // The owner and group first: changing them clears the set-id bits.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      int ignored = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
      (void)ignored;
    }
    int ignored = ::fchmod(fd_, old.st_mode & 07777);
    (void)ignored;
  }
  return true;
}

void OutputFile::CreateNamedTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName();
    SignalsHeld held;
    fd_ = ::openat(folder_fd_, name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ >= 0) {
      temp_name_ = name;
      unfinished_slot_ = RegisterUnfinished(folder_fd_, name);
      if (unfinished_slot_ < 0) error_ = "too many files being written";
      return;
    }
    if (errno != EEXIST) break;
  }
  error_ = ErrnoText(errno);
}

void OutputFile::Publish() {
  SignalsHeld held;
  if (!temp_name_.empty()) {
    if (::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str()) !=
        0) {
      error_ = ErrnoText(errno);
      return;  // Release() removes it
    }
    UnregisterUnfinished(unfinished_slot_);
    unfinished_slot_ = -1;
    temp_name_.clear();
    return;
  }
  // A file without a name is linked in: straight under the target's name
  // when that is free, else under a temporary name renamed over the target.
  int error_number = LinkIn(fd_, folder_fd_, name_);
  if (error_number == EEXIST) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string temp = TemporaryName();
      error_number = LinkIn(fd_, folder_fd_, temp);
      if (error_number == EEXIST) continue;
      if (error_number != 0) break;
      const int slot = RegisterUnfinished(folder_fd_, temp);
      if (::renameat(folder_fd_, temp.c_str(), folder_fd_, name_.c_str()) !=
          0) {
        error_number = errno;
        ::unlinkat(folder_fd_, temp.c_str(), 0);
      }
      UnregisterUnfinished(slot);
      break;
    }
  }
  if (error_number != 0) error_ = ErrnoText(error_number);
}

void OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !error_.empty()) return;
  for (size_t i = bytes.size(); i > 0; --i) {
    if (bytes[i - 1] == '\n') {
      column_ = static_cast<int64_t>(bytes.size() - i);
      goto counted;
    }
  }
  column_ += static_cast<int64_t>(bytes.size());
counted:
  written_ += static_cast<int64_t>(bytes.size());
  if (buffer_.size() + bytes.size() > kOutputBufferBytes) Flush();
  if (bytes.size() >= kOutputBufferBytes && encoder_ == nullptr) {
    WriteOut(bytes);  // a large write goes out without a copy
  } else {
    buffer_.append(bytes);
  }
}

void OutputFile::CompressAs(Compression format) {
  if (format == Compression::kNone || written_ > 0) return;
  compression_ = format;
  encoder_ = Encoder::Make(format);
}

void OutputFile::Flush() {
  if (encoder_ == nullptr) {
    WriteOut(buffer_);
    buffer_.clear();
    return;
  }
  // Whole lines go into the stream. The unfinished last line stays here,
  // where Truncate can still cut it, unless it is long: then the member
  // ends before it, which Truncate can cut back to.
  const size_t line_feed = buffer_.rfind('\n');
  size_t packed = line_feed == std::string::npos ? 0 : line_feed + 1;
  Pack(std::string_view(buffer_).substr(0, packed), false);
  if (buffer_.size() - packed > kHeldLineBytes && error_.empty()) {
    Pack("", true);
    cut_point_ = flushed_;
    packed_cut_point_ = packed_written_;
    Pack(std::string_view(buffer_).substr(packed), false);
    packed = buffer_.size();
  }
  buffer_.erase(0, packed);
}

void OutputFile::FlushAll() {
  if (encoder_ == nullptr) {
    Flush();
    return;
  }
  Pack(buffer_, true);
  buffer_.clear();
}

void OutputFile::Pack(std::string_view bytes, bool finish) {
  packed_.clear();
  encoder_->Encode(bytes, finish, &packed_);
  const int64_t given = flushed_;
  WriteOut(packed_);  // counts the compressed bytes in flushed_
  packed_written_ += flushed_ - given;
  flushed_ = given + static_cast<int64_t>(bytes.size());
}

void OutputFile::WriteOut(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size() && error_.empty()) {
    ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      error_ = ErrnoText(errno);
    } else {
      done += static_cast<size_t>(put);
    }
  }
  flushed_ += static_cast<int64_t>(done);
}

void OutputFile::Truncate(int64_t size) {
  if (fd_ < 0 || !error_.empty() || size > written_ || size < 0) return;
  if (size >= flushed_) {
    buffer_.resize(static_cast<size_t>(size - flushed_));
  } else if (encoder_ != nullptr) {
    // Compressed bytes can be cut only where a member or frame ended.
    if (size != cut_point_) {
      Fail("cannot cut back compressed output");
      return;
    }
    buffer_.clear();
    if (::ftruncate(fd_, packed_cut_point_) != 0 ||
        ::lseek(fd_, packed_cut_point_, SEEK_SET) < 0) {
      error_ = ErrnoText(errno);
    }
    packed_written_ = packed_cut_point_;
    flushed_ = size;
    encoder_ = Encoder::Make(compression_);  // a new member from here
  } else {
    buffer_.clear();
    if (::ftruncate(fd_, size) != 0 || ::lseek(fd_, size, SEEK_SET) < 0) {
      error_ = ErrnoText(errno);
    }
    flushed_ = size;
  }
  written_ = size;
  column_ = 0;
}

void OutputFile::Fail(std::string why) {
  if (error_.empty()) error_ = why.empty() ? "failed" : std::move(why);
}

bool OutputFile::Close() {
  if (fd_ < 0) {
    if (folder_fd_ >= 0) Release();
    return Ok();
  }
  if (error_.empty()) FlushAll();
  const bool nameless = folder_fd_ >= 0 && temp_name_.empty();
  // A file without a name needs its descriptor to be linked in.
  if (nameless && error_.empty()) Publish();
  if (::close(fd_) != 0 && error_.empty()) error_ = ErrnoText(errno);
  fd_ = -1;
  if (folder_fd_ >= 0) {
    if (!nameless && error_.empty()) Publish();
    Release();
  }
  return Ok();
}

void RemoveUnfinishedFiles() {
  for (UnfinishedFile& file : unfinished_files) {
    if (file.state.load(std::memory_order_acquire) == kSlotHoldsFile) {
      ::unlinkat(file.folder_fd, file.name, 0);
    }
  }
}

}  // namespace la
