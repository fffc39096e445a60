#include "files/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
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
#include <vector>

#include "files/decompressing_reader.h"

namespace la {
namespace {

constexpr size_t kOutputBufferBytes = 1 << 16;

constexpr char kSymbolicLinkText[] = "is a symbolic link";
constexpr char kNotRegularText[] = "not a regular file";

// Temporary names: "." and the target's name, ".la-", and random letters
// and digits, so that a file left behind tells what it was written for and
// the next replacement of its target finds it.
constexpr char kTemporaryInfix[] = ".la-";
constexpr size_t kTemporaryRandomBytes = 6;
constexpr size_t kLongestTemporaryTarget =
    NAME_MAX - 1 - (sizeof kTemporaryInfix - 1) - kTemporaryRandomBytes;

// A new temporary name for `target`.
std::string TemporaryName(std::string_view target) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = TemporaryNamePrefix(target);
  for (size_t i = 0; i < kTemporaryRandomBytes; ++i) {
    name += kLetters[random() % (sizeof kLetters - 1)];
  }
  return name;
}

// Whether `name` is a temporary name that begins with `prefix`.
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporaryRandomBytes ||
      !name.starts_with(prefix)) {
    return false;
  }
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9');
  });
}

// Takes a lock of `type` on the whole file open as `fd`, for as long as
// this open file description lasts. Returns 0 or the error number: EAGAIN
// when another open of the file holds a lock that conflicts.
int LockWholeFile(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `name` in `folder_fd` when it is a regular file that nobody holds
// locked; a writer holds its temporary file locked while it lives.
void RemoveIfUnlocked(int folder_fd, const std::string& name) {
  struct stat by_name;
  if (::fstatat(folder_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(by_name.st_mode)) {
    return;
  }
  // A read lock conflicts with the writer's lock as well; a file that may
  // not be read is tried for writing.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  short type = F_RDLCK;
  int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) {
    type = F_WRLCK;
    fd = ::openat(folder_fd, name.c_str(), O_WRONLY | kFlags);
  }
  if (fd < 0) return;
  struct stat by_fd;
  // The name must still denote the file locked.
  if (LockWholeFile(fd, type) == 0 && ::fstat(fd, &by_fd) == 0 &&
      ::fstatat(folder_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(by_fd, by_name)) {
    ::unlinkat(folder_fd, name.c_str(), 0);
  }
  ::close(fd);
}

// Removes the temporary files for `target` in `folder_fd` that earlier
// writes left behind (a process killed by SIGKILL, say) and that no live
// writer holds locked.
void RemoveLeftoversOf(int folder_fd, std::string_view target) {
  const std::string prefix = TemporaryNamePrefix(target);
  const int listing_fd =
      ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* folder = ::fdopendir(listing_fd);
  if (folder == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(folder)) {
    if (IsTemporaryName(entry->d_name, prefix)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  ::closedir(folder);
  for (const std::string& name : leftovers) RemoveIfUnlocked(folder_fd, name);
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
  char name[NAME_MAX + 1] = {};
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
    const size_t length = std::min<size_t>(name.size(), NAME_MAX);
    std::memcpy(file.name, name.data(), length);
    file.name[length] = '\0';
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

std::string TemporaryNamePrefix(std::string_view target) {
  if (target.size() > kLongestTemporaryTarget) {
    // Cut before the character the cut would fall in: back over at most
    // three UTF-8 continuation bytes.
    size_t cut = kLongestTemporaryTarget;
    for (int back = 0; back < 3 && cut > 0 &&
                       (static_cast<unsigned char>(target[cut]) & 0xC0) == 0x80;
         ++back) {
      --cut;
    }
    target = target.substr(0, cut);
  }
  std::string prefix = ".";
  prefix += target;
  prefix += kTemporaryInfix;
  return prefix;
}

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
  if (!temp_name_.empty()) {
    SignalsHeld held;
    ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    UnregisterUnfinished(unfinished_slot_);
    unfinished_slot_ = -1;
    temp_name_.clear();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
  line_streamed_ = false;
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
    RemoveLeftoversOf(folder_fd_, name_);
    fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Without files that have no name (a file system or a kernel that lacks
    // them), a named temporary file stands in.
    if (fd_ < 0 &&
        (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      CreateNamedTemporary();
    } else if (fd_ < 0) {
      error_ = ErrnoText(errno);
    } else {
      // Locked as a named one is, for the moment Publish links it in under
      // a temporary name.
      LockWholeFile(fd_, F_WRLCK);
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
  int error_number = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(name_);
    SignalsHeld held;
    fd_ = ::openat(folder_fd_, name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) {
      error_number = errno;
      if (error_number != EEXIST) break;
      continue;
    }
    // Locked while it is written, so that another replacement of the target
    // leaves it alone. Until the lock is taken, such a replacement may have
    // taken the new file for a leftover: then another name is tried. On a
    // file system without locks the file is written unlocked, as nobody
    // can lock it to remove it either.
    struct stat by_fd;
    struct stat by_name;
    const int lock_error = LockWholeFile(fd_, F_WRLCK);
    if (lock_error == EAGAIN ||
        (lock_error == 0 && (::fstat(fd_, &by_fd) != 0 ||
                             ::fstatat(folder_fd_, name.c_str(), &by_name,
                                       AT_SYMLINK_NOFOLLOW) != 0 ||
                             !SameFile(by_fd, by_name)))) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    temp_name_ = name;
    unfinished_slot_ = RegisterUnfinished(folder_fd_, name);
    if (unfinished_slot_ < 0) error_ = "too many files being written";
    return;
  }
  error_ = ErrnoText(error_number);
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
      const std::string temp = TemporaryName(name_);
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
  // ends before it, which Truncate can cut back to, and the line goes into
  // the stream as it comes, however long it grows, without another end.
  const size_t line_feed = buffer_.rfind('\n');
  size_t packed = line_feed == std::string::npos ? 0 : line_feed + 1;
  if (packed > 0) {
    Pack(std::string_view(buffer_).substr(0, packed), false);
    line_streamed_ = false;
  }
  if (!line_streamed_ && buffer_.size() - packed > kHeldLineBytes &&
      error_.empty()) {
    Pack("", true);
    cut_point_ = flushed_;
    packed_cut_point_ = packed_written_;
    line_streamed_ = true;
  }
  if (line_streamed_) {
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
    if (size == 0) {
      cut_point_ = packed_cut_point_ = 0;
    } else if (size != cut_point_) {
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
    line_streamed_ = false;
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
  // A named temporary file stays locked until it has the target's name: a
  // copy of its descriptor keeps the lock past the close.
  const int lock_keeper =
      folder_fd_ >= 0 && !nameless ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
  if (::close(fd_) != 0 && error_.empty()) error_ = ErrnoText(errno);
  fd_ = -1;
  if (folder_fd_ >= 0) {
    if (!nameless && error_.empty()) Publish();
    Release();
  }
  if (lock_keeper >= 0) ::close(lock_keeper);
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
