#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/decompressing_reader.h"
#include "files/errno_text.h"
#include "stream/stream_name.h"

namespace la {

// The buffer a pipe read as a stream is given.
constexpr int kPipeBytes = 1 << 20;

// Open keeps enough of the first bytes to find the mark among them.
static_assert(kCompressionMagicBytes >= kByteOrderMark.size());

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

namespace {

// The stamp `info` gives.
FileStamp StampFrom(const struct stat& info) {
  constexpr int64_t kNsPerSecond = 1000000000;
  return {{info.st_dev, info.st_ino, true},
          static_cast<int64_t>(info.st_size),
          info.st_mtim.tv_sec * kNsPerSecond + info.st_mtim.tv_nsec,
          info.st_ctim.tv_sec * kNsPerSecond + info.st_ctim.tv_nsec};
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  return StampFrom(info);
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
  stamp_ = StampFrom(info);
  ReadFirstBytes();
  return true;
}

void InputFile::ReadFirstBytes() {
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
  } else if (std::string_view(head_, head_size_).starts_with(kByteOrderMark)) {
    mark_ = kByteOrderMark.size();
    head_used_ = kByteOrderMark.size();
    if (length_ != kUnknownLength) length_ -= static_cast<int64_t>(mark_);
  }
}

bool InputFile::OpenStream(const std::string& path, std::string* error) {
  Close();
  const int fd = path == kStandardInputName
                     ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                     : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    *error = ErrnoText(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  // A larger pipe buffer lets the writer run ahead of the reader, with
  // fewer switches between the two (where the system allows it).
  if (S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
  fd_ = fd;
  name_ = path;
  length_ = size_at_open_ = kUnknownLength;
  identity_ = {info.st_dev, info.st_ino, true};
  stamp_ = StampFrom(info);
  ReadFirstBytes();
  kept_ = std::make_unique<KeptHead>(
      [this](char* buffer, size_t n) { return ReadSource(buffer, n); });
  return true;
}

void InputFile::OpenBytes(const std::string& name, std::string bytes) {
  Close();
  name_ = name;
  length_ = size_at_open_ = kUnknownLength;
  bytes_ = std::move(bytes);
  kept_ = std::make_unique<KeptHead>([this](char* buffer, size_t n) {
    const size_t got =
        std::min(n, bytes_.size() - static_cast<size_t>(position_));
    std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += static_cast<int64_t>(got);
    return got;
  });
}

void InputFile::StartDecompressing() {
  reader_ = std::make_unique<DecompressingReader>(
      fd_, compression_, size_at_open_, std::string_view(head_, head_size_));
  // The first bytes of the text take the place of the file's first bytes,
  // which the reader has now: a mark among them is passed over.
  head_size_ = reader_->Read(head_, kByteOrderMark.size());
  const bool marked =
      std::string_view(head_, head_size_).starts_with(kByteOrderMark);
  mark_ = marked ? kByteOrderMark.size() : 0;
  head_used_ = mark_;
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
  if (kept_) return Failed() || n == 0 ? 0 : kept_->Read(buffer, n);
  return ReadSource(buffer, n);
}

size_t InputFile::ReadSource(char* buffer, size_t n) {
  if (fd_ < 0 || Failed() || n == 0) return 0;
  // The first bytes, kept by Open, then the file or the text after them.
  size_t done = 0;
  if (head_used_ < head_size_) {
    done = std::min(n, head_size_ - head_used_);
    std::memcpy(buffer, head_ + head_used_, done);
    head_used_ += done;
    position_ += static_cast<int64_t>(done);
    if (done == n) return done;
  }
  if (reader_ != nullptr) {
    const size_t got = reader_->Read(buffer + done, n - done);
    position_ += static_cast<int64_t>(got);
    if (got == 0) NoteDecompressionEnd();
    return done + got;
  }
  // A stream that is to end when idle ends where it would wait, once it
  // has given a whole line: a first line cut by the writer's first write is
  // waited for, so that recognition has a line to judge.
  if (!line_fed_ && std::memchr(buffer, '\n', done) != nullptr) {
    line_fed_ = true;
  }
  if (ends_when_idle_ && line_fed_ && !WaitReadable(fd_, 0)) return done;
  while (true) {
    const ssize_t got = ::read(fd_, buffer + done, n - done);
    if (got > 0) {
      position_ += got;
      if (!line_fed_ && std::memchr(buffer + done, '\n',
                                    static_cast<size_t>(got)) != nullptr) {
        line_fed_ = true;
      }
      return done + static_cast<size_t>(got);
    }
    if (got == 0) {
      if (position_ < length_) MarkFailed(name_ + " changed while it was read");
      return done;
    }
    if (errno == EINTR) continue;
    MarkFailed("Cannot read " + name_ + " after " +
               std::to_string(position_ + mark_) +
               " bytes: " + ErrnoText(errno));
    return done;
  }
}

size_t InputFile::ReadAt(char* buffer, size_t n, int64_t offset,
                         int* error) const {
  *error = 0;
  if (fd_ < 0 || reader_ != nullptr || kept_) return 0;
  // Offsets in the file count the mark too.
  const int64_t at = offset + static_cast<int64_t>(mark_);
  // The first bytes were read by Open: they are handed out again.
  size_t done = 0;
  if (at < static_cast<int64_t>(head_size_)) {
    done = std::min(n, head_size_ - static_cast<size_t>(at));
    std::memcpy(buffer, head_ + at, done);
  }
  while (done < n) {
    const ssize_t got =
        ::pread(fd_, buffer + done, n - done, static_cast<off_t>(at) + done);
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
  if (fd_ < 0 || reader_ != nullptr || kept_) return;
  const int64_t at = offset + static_cast<int64_t>(mark_);
  if (at >= static_cast<int64_t>(head_size_)) {
    ::lseek(fd_, static_cast<off_t>(at), SEEK_SET);
    head_used_ = head_size_;
  } else {
    ::lseek(fd_, static_cast<off_t>(head_size_), SEEK_SET);
    head_used_ = static_cast<size_t>(at);
  }
  position_ = offset;
  if (!ended_early) return;
  if (error != 0) {
    MarkFailed("Cannot read " + name_ + " after " + std::to_string(at) +
               " bytes: " + ErrnoText(error));
  } else if (position_ < length_) {
    MarkFailed(name_ + " changed while it was read");
  }
}

std::unique_ptr<MappedReader> InputFile::MapReader(int64_t length,
                                                   size_t max_view) const {
  if (fd_ < 0 || reader_ != nullptr || kept_ || mapping_ == Mapping::kNever ||
      Failed() || length <= 0) {
    return nullptr;
  }
  if (mapping_ == Mapping::kWherePays &&
      (length < kMapFromBytes || !MappingPays(fd_, length))) {
    return nullptr;
  }
  return MappedReader::Open(fd_, length, window_bytes_, max_view,
                            static_cast<int64_t>(mark_));
}

void InputFile::MarkChanged() {
  MarkFailed(name_ + " changed while it was read");
}

void InputFile::NoteDecompressionEnd() {
  // Positions count decompressed bytes, as in the text the log holds (its
  // mark too).
  const std::string after =
      " after " + std::to_string(position_ + mark_) + " bytes";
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
  if (kept_) {
    if (!kept_->Rewind()) MarkFailed(name_ + " can be read once only");
    return;
  }
  if (fd_ < 0) return;
  reader_.reset();  // its thread reads fd_
  // A plain file's next pass reads it from the byte after its mark: the
  // kept first bytes are not needed any more. A compressed file is
  // decompressed again from its first byte.
  const off_t from = compression_ == Compression::kNone ? mark_ : 0;
  if (::lseek(fd_, from, SEEK_SET) != from) return;
  position_ = 0;
  head_size_ = head_used_ = 0;
  if (compression_ != Compression::kNone) StartDecompressing();
}

bool InputFile::FinishPass(int64_t length) {
  // A stream has no name to check, nor a size on disk.
  if (fd_ < 0 || Failed() || kept_) return !Failed();
  // A compressed file cut back to where a member or frame ends reads as
  // complete data: only its size on disk tells. So does a plain file cut
  // back after the pass had read past the cut (its reads run ahead of the
  // records handed on).
  struct stat info;
  const bool shrunk = ::fstat(fd_, &info) == 0 && info.st_size < size_at_open_;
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
  kept_.reset();    // it reads through reader_ and fd_
  reader_.reset();  // its thread reads fd_
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
  length_ = size_at_open_ = 0;
  position_ = 0;
  identity_ = {};
  stamp_ = {};
  compression_ = Compression::kNone;
  head_size_ = head_used_ = 0;
  mark_ = 0;
  failure_.clear();
  data_damaged_ = false;
  std::string().swap(bytes_);
  ends_when_idle_ = false;
  line_fed_ = false;
}

}  // namespace la
