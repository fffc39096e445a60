// Files of the current directory: the selected log, read raw, and the output
// files the commands write. All operating-system file access goes through
// here; errno becomes text in ErrnoText only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/compression.h"

namespace la {

// Text for the last failed system call, e.g. "No such file or directory".
std::string ErrnoText(int error_number);

// The start of the name of the temporary file that stands in for `target`
// (a name in a folder) while it is written, where a file cannot be without
// a name: "." and `target` and ".la-"; six random letters and digits follow.
// A target too long for the whole to fit in NAME_MAX (255) bytes is cut
// short, before the UTF-8 character the cut would fall in.
std::string TemporaryNamePrefix(std::string_view target);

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

class DecompressingReader;

// A regular file opened for raw reading. Opening never blocks: a FIFO, a
// socket or a device is refused instead of waited on.
//
// A gzip or zstd file, recognised by its first bytes, reads as the bytes it
// holds: Read hands out the decompressed bytes, which a thread of the file's
// own makes ahead of the reader from the file's bytes up to its size at open.
//
// A read that fails, a file that ends before the length measured at open (it
// shrank), compressed data that is damaged or cut short, and a name that no
// longer denotes the opened file at the end of a pass (it was replaced or
// removed) mark the file failed; so does a compressed file that is smaller at
// the end of a pass than at open, as it may have been cut back to where a
// member or frame ends. A failed file reads as ended; a command asks Failed()
// after each pass and shows FailureText(). A file that only grew is no
// failure: its readers stop at Length() (a compressed file's at its size at
// open).
class InputFile {
 public:
  // Length() of a compressed file: its decompressed length is known only
  // once it has been read to the end.
  static constexpr int64_t kUnknownLength = -1;

  InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens `path` (bytes, relative to the current directory). Returns false
  // and sets `error` when it is not a readable regular file.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // The name the file was opened with.
  const std::string& Name() const { return name_; }
  // Length in bytes, measured when the file was opened; kUnknownLength for a
  // compressed file.
  int64_t Length() const { return length_; }
  // The format the file was found in.
  Compression GetCompression() const { return compression_; }
  // The descriptor of an open plain file, for a copy by the kernel; -1 for a
  // compressed file, whose bytes on disk are not the bytes it reads as.
  int PlainDescriptor() const {
    return compression_ == Compression::kNone ? fd_ : -1;
  }
  FileIdentity Identity() const { return identity_; }
  // Reads up to `n` bytes from the current position; fewer or 0 at the end,
  // and 0 once the file has failed. An interrupted read is retried.
  size_t Read(char* buffer, size_t n);
  // Reads until `n` bytes are in `buffer`; fewer only at the end or when
  // reading fails.
  size_t ReadFully(char* buffer, size_t n);
  // Reads until `n` bytes from byte `offset` on are in `buffer`, without
  // moving the read position, so that several threads may read at once (a
  // plain file only; nothing else may read it meanwhile). Fewer bytes only
  // at the end of the file or when reading fails; `*error` is then the
  // errno, or 0 at the end. Marks no failure: the caller hands a short read
  // to ContinueAfter in file order.
  size_t ReadAt(char* buffer, size_t n, int64_t offset, int* error) const;
  // Moves the read position to `offset`, as though Read had returned every
  // byte before it. `ended_early`: a ReadAt ended there, with `error`; the
  // file is marked failed as Read would have marked it.
  void ContinueAfter(int64_t offset, bool ended_early = false, int error = 0);
  // Moves the read position back to the first byte. A failure stays.
  void Rewind();
  // Ends a pass over the file: marks it failed ("changed while it was read")
  // when its name no longer denotes the opened file, when it is compressed
  // and smaller than at open, or when the pass read fewer than `length`
  // bytes (kUnknownLength: any number; for a compressed file, the
  // decompressed length an earlier pass measured). Returns !Failed().
  bool FinishPass(int64_t length = kUnknownLength);
  // True once reading failed or the file changed; stays until Open or Close.
  bool Failed() const { return !failure_.empty(); }
  // The status line for the failure, e.g. "Cannot read access.log after
  // 500000 bytes: Input/output error", "access.log changed while it was
  // read", "access.log.gz: compressed data corrupt after 1234567 bytes"
  // (decompressed bytes) or "access.log.zst: compressed data needs a 2048
  // MiB window, more than the 128 MiB this program allows"; empty while the
  // file is fine.
  const std::string& FailureText() const { return failure_; }
  // Whether the failure is damaged or cut-short compressed data, or data
  // that needs too large a window, rather than a file that could not be
  // read or changed.
  bool DataDamaged() const { return data_damaged_; }
  void Close();

 private:
  // Keeps the first failure only.
  void MarkFailed(std::string text);
  // Starts the decompressing reader on the file after its first bytes.
  void StartDecompressing();
  // Notes why the decompressed bytes ended, once Read has returned 0.
  void NoteDecompressionEnd();

  int fd_ = -1;
  std::string name_;
  int64_t length_ = 0;
  int64_t size_at_open_ = 0;  // on disk, compressed or not
  int64_t position_ = 0;      // bytes read since the first byte
  FileIdentity identity_;
  // The file's first bytes, read by Open to tell the format.
  char head_[kCompressionMagicBytes];
  size_t head_size_ = 0;
  size_t head_used_ = 0;  // of them handed out by Read
  Compression compression_ = Compression::kNone;
  std::unique_ptr<DecompressingReader> reader_;  // for a compressed file
  std::string failure_;
  bool data_damaged_ = false;
};

// A file written through a buffer. Failures are remembered, not thrown: a
// command writes on and asks Ok() and ErrorText() at the end.
//
// Whichever way it is created, an output never writes through a symbolic
// link (a link of that name is refused with "is a symbolic link"), never
// opens anything but a regular file, and refuses a file the process may not
// write ("Permission denied").
class OutputFile {
 public:
  // The longest unfinished line a compressed output holds back.
  static constexpr size_t kHeldLineBytes = size_t{1} << 20;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Abandons an unfinished replacing file; closes a direct one.
  ~OutputFile();

  // Creates `path` or empties it, writing straight into it. Only a regular
  // file is written; a FIFO, a device or a directory is refused at once. A
  // file still open from an earlier Create is closed first, and an unfinished
  // one from CreateReplacing is abandoned.
  bool Create(const std::string& path);
  // Writes to a new file without a name in the folder of `path`; Close()
  // gives it the name `path` only when every write succeeded, so that `path`
  // holds either its old content or the complete new one, and nothing else is
  // ever left in the folder. A replaced file's permission bits, and its owner
  // and group where the process may set them, pass to the new one. Where the
  // file system has no files without a name, a temporary ".NAME.la-XXXXXX"
  // (see TemporaryNamePrefix) in the same folder stands in, locked with an
  // open file description lock while it is written; RemoveUnfinishedFiles()
  // removes it should the program end before Close(). A SIGKILL, which no
  // program can catch, leaves it behind: each replacement of `path` first
  // removes the temporary files of its name that nobody holds locked.
  bool CreateReplacing(const std::string& path);

  // Compresses what is written from now on into the file in `format`
  // (kNone: written as it is). Write, BytesWritten and Truncate go on
  // counting the bytes given, not the compressed ones. Lines go into the
  // compressed stream whole; an unfinished line longer than kHeldLineBytes
  // starts a member or frame of its own and goes into the stream as it
  // comes, so that Truncate can cut back to the start of the last line,
  // however long, and to the start of the file, but nowhere else (it fails
  // the file then). What the output holds in memory does not grow with a
  // line's length. REQUIRES: nothing written since the file was created.
  void CompressAs(Compression format);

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

  // Flushes and closes; a replacing file takes its name now. Returns Ok().
  bool Close();

 private:
  // Forgets the last file and checks `path`; false with error_ set when it
  // cannot be written.
  bool Start(const std::string& path);
  // Creates the named temporary file of a replacing output.
  void CreateNamedTemporary();
  void Flush();
  // Flushes everything, ending a compressed stream.
  void FlushAll();
  // Compresses `bytes` (ending the member or frame with `finish`) and
  // writes the result to the file.
  void Pack(std::string_view bytes, bool finish);
  // Writes `bytes` to the file itself, after what is already there.
  void WriteOut(std::string_view bytes);
  // Gives a complete replacing file the target's name.
  void Publish();
  // Closes a direct file; removes an unfinished replacing one.
  void Release();

  int fd_ = -1;
  std::string path_;
  // A replacing file: its folder (-1 for a direct file), the target's name in
  // it, and, where it cannot be nameless, the temporary file's name and its
  // registration for RemoveUnfinishedFiles().
  int folder_fd_ = -1;
  std::string name_;
  std::string temp_name_;
  int unfinished_slot_ = -1;
  std::string buffer_;
  std::string error_;
  int64_t column_ = 0;
  int64_t written_ = 0;
  int64_t flushed_ = 0;
  // A compressed output: its encoder, the compressed bytes in the file, and
  // the last point Truncate can cut back to (bytes given, bytes in the
  // file), where a member or frame ends.
  Compression compression_ = Compression::kNone;
  std::unique_ptr<Encoder> encoder_;
  std::string packed_;
  int64_t packed_written_ = 0;
  int64_t cut_point_ = 0;
  int64_t packed_cut_point_ = 0;
  // The unfinished last line is long: it began a member or frame at the cut
  // point and goes into the stream as it comes.
  bool line_streamed_ = false;
};

// Removes the named temporary files of every unfinished replacing output.
// Async-signal-safe: the handlers of the signals that end the program call
// it.
void RemoveUnfinishedFiles();

}  // namespace la
