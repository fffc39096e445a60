// Files of the current directory: the selected log, read raw, and the output
// files the commands write. All operating-system file access goes through
// here; errno becomes text in ErrnoText only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace la {

// Text for the last failed system call, e.g. "No such file or directory".
std::string ErrnoText(int error_number);

// Identifies a file whatever name or link reaches it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool valid = false;
  bool operator==(const FileIdentity& other) const {
    return valid && other.valid && device == other.device &&
           inode == other.inode;
  }
};

// The identity of the file `path` names, invalid when it names none.
FileIdentity IdentityOf(const std::string& path);

// A regular file opened for raw reading. Opening never blocks: a FIFO, a
// socket or a device is refused instead of waited on.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  // Opens `path` (bytes, relative to the current directory). Returns false
  // and sets `error` when it is not a readable regular file.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // Length in bytes, measured when the file was opened.
  int64_t Length() const { return length_; }
  FileIdentity Identity() const { return identity_; }
  // Reads up to `n` bytes from the current position; fewer or 0 at the end,
  // and 0 when the file cannot be read any more.
  size_t Read(char* buffer, size_t n);
  // Moves the read position back to the first byte.
  void Rewind();
  void Close();

 private:
  int fd_ = -1;
  int64_t length_ = 0;
  FileIdentity identity_;
};

// A file written through a buffer. Failures are remembered, not thrown: a
// command writes on and asks Ok() and ErrorText() at the end.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Abandons an unfinished atomic file; closes a direct one.
  ~OutputFile();

  // Creates `path` or empties it, writing straight into it. Only a regular
  // file is written; a FIFO, a device or a directory is refused at once. A
  // file still open from an earlier Create is closed first, and an unfinished
  // one from CreateReplacing is abandoned.
  bool Create(const std::string& path);
  // Writes to a new temporary file in the folder of `path`; Close() renames
  // it onto `path` only when every write succeeded, and removes it otherwise,
  // so that `path` holds either its old content or the complete new one.
  bool CreateReplacing(const std::string& path);

  // Appends bytes; no conversion of any kind.
  void Write(std::string_view bytes);
  // Appends CR LF.
  void EndLine() { Write("\r\n"); }
  // Bytes written since the last line feed (the column for zone spacing).
  int64_t Column() const { return column_; }
  // Bytes accepted so far.
  int64_t BytesWritten() const { return written_; }
  // Cuts the output back to `size` bytes written (a size not above
  // BytesWritten()); the column becomes unknown and reads 0.
  void Truncate(int64_t size);

  bool IsOpen() const { return fd_ >= 0; }
  bool Ok() const { return error_.empty(); }
  // Why the file failed, empty while it is fine.
  const std::string& ErrorText() const { return error_; }
  // Marks the file as failed without a system error (a name that must not be
  // written, say); later writes are dropped.
  void Fail(std::string why);

  // Flushes and closes; for an atomic file renames it into place. Returns
  // Ok().
  bool Close();

 private:
  void Flush();
  // Writes `bytes` to the file itself, after what is already there.
  void WriteOut(std::string_view bytes);
  // Closes a direct file; removes an unfinished atomic one without renaming.
  void Release();

  int fd_ = -1;
  std::string path_;
  std::string temp_path_;  // set while an atomic file is being written
  std::string buffer_;
  std::string error_;
  int64_t column_ = 0;
  int64_t written_ = 0;
  int64_t flushed_ = 0;
};

}  // namespace la
