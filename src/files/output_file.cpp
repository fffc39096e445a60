#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "files/errno_text.h"
#include "files/unfinished_files.h"

namespace la {
namespace {

constexpr size_t kOutputBufferBytes = 1 << 16;

constexpr char kSymbolicLinkText[] = "is a symbolic link";
constexpr char kNotRegularText[] = "not a regular file";

// A write past the file-size limit then fails with EFBIG and is reported as
// a full disk would be, instead of ending the program.
void IgnoreFileSizeSignal() {
  static const bool ignored = (std::signal(SIGXFSZ, SIG_IGN), true);
  (void)ignored;
}

}  // namespace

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
    const int lock_error = LockWholeFile(fd_, F_WRLCK);
    if (lock_error == EAGAIN ||
        (lock_error == 0 && !NameDenotes(folder_fd_, name, fd_))) {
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

}  // namespace la
