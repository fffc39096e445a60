#include "state/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace la {
namespace {

constexpr size_t kOutputBufferBytes = 1 << 16;

}  // namespace

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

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
  length_ = info.st_size;
  identity_ = {info.st_dev, info.st_ino, true};
  return true;
}

size_t InputFile::Read(char* buffer, size_t n) {
  if (fd_ < 0 || Failed() || n == 0) return 0;
  while (true) {
    const ssize_t got = ::read(fd_, buffer, n);
    if (got > 0) {
      position_ += got;
      return static_cast<size_t>(got);
    }
    if (got == 0) {
      if (position_ < length_) MarkFailed(name_ + " changed while it was read");
      return 0;
    }
    if (errno == EINTR) continue;
    MarkFailed("Cannot read " + name_ + " after " + std::to_string(position_) +
               " bytes: " + ErrnoText(errno));
    return 0;
  }
}

void InputFile::Rewind() {
  if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0) position_ = 0;
}

bool InputFile::FinishPass() {
  if (fd_ >= 0 && !Failed() && !(IdentityOf(name_) == identity_)) {
    MarkFailed(name_ + " changed while it was read");
  }
  return !Failed();
}

void InputFile::MarkFailed(std::string text) {
  if (failure_.empty()) failure_ = std::move(text);
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
  length_ = 0;
  position_ = 0;
  identity_ = {};
  failure_.clear();
}

OutputFile::~OutputFile() { Release(); }

void OutputFile::Release() {
  if (temp_path_.empty()) {
    Close();
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_path_.c_str());
  temp_path_.clear();
  buffer_.clear();
}

bool OutputFile::Create(const std::string& path) {
  Release();
  path_ = path;
  error_.clear();
  column_ = written_ = flushed_ = 0;
  if (path.empty()) {
    error_ = "empty name";
    return false;
  }
  // O_NONBLOCK keeps a FIFO without a reader from blocking the open (it fails
  // at once instead); it is cleared again once the file is known to be a
  // regular file.
  fd_ = ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               0666);
  if (fd_ < 0) {
    error_ = ErrnoText(errno);
    return false;
  }
  struct stat info;
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    error_ = "not a regular file";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool OutputFile::CreateReplacing(const std::string& path) {
  Release();
  path_ = path;
  error_.clear();
  column_ = written_ = flushed_ = 0;
  if (path.empty()) {
    error_ = "empty name";
    return false;
  }
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error_ = "not a regular file";
    return false;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x",
                  static_cast<unsigned>(random()));
    std::string candidate = path + suffix;
    fd_ = ::open(candidate.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ >= 0) {
      temp_path_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error_ = ErrnoText(errno);
  return false;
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
  if (bytes.size() >= kOutputBufferBytes) {
    WriteOut(bytes);  // a large write goes out without a copy
  } else {
    buffer_.append(bytes);
  }
}

void OutputFile::Flush() {
  WriteOut(buffer_);
  buffer_.clear();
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
  if (fd_ < 0) return Ok();
  if (error_.empty()) Flush();
  if (::close(fd_) != 0 && error_.empty()) error_ = ErrnoText(errno);
  fd_ = -1;
  if (!temp_path_.empty()) {
    if (error_.empty() && ::rename(temp_path_.c_str(), path_.c_str()) != 0) {
      error_ = ErrnoText(errno);
    }
    if (!error_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  return Ok();
}

}  // namespace la
