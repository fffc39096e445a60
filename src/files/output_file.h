// The files the commands write: written straight into the file or replacing
// it only once complete, plain or compressed, with the failure kept for the
// command's one status line. The file layer (this folder) is the program's
// only way to its files; errno becomes text in ErrnoText only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/compression.h"

namespace la {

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
  // (see unfinished_files.h) in the same folder stands in, locked with an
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

}  // namespace la
