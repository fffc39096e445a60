// The selected log as the commands read it: raw bytes, plain or
// decompressed, and the status line for a read that fails or a log that
// changes meanwhile. The file layer (this folder) is the program's only way
// to its files; errno becomes text in ErrnoText only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/compression.h"
#include "files/mapped_reader.h"
#include "stream/kept_head.h"

namespace la {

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

// A file as its metadata shows it: which file, how long, and when its bytes
// or its metadata last changed. A name whose stamp is the same at two times
// denotes the same file with the same bytes.
struct FileStamp {
  FileIdentity identity;
  int64_t size = -1;
  int64_t modified_ns = -1;
  int64_t changed_ns = -1;
  bool operator==(const FileStamp& other) const = default;
};

// The stamp of the file `path` names; its identity is invalid when it names
// none.
FileStamp StampOf(const std::string& path);

class DecompressingReader;

// The UTF-8 byte order mark some programs put in front of a text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A regular file opened for raw reading. Opening never blocks: a FIFO, a
// socket or a device is refused instead of waited on.
//
// A gzip or zstd file, recognised by its first bytes, reads as the bytes it
// holds: Read hands out the decompressed bytes, which a thread of the file's
// own makes ahead of the reader from the file's bytes up to its size at open.
//
// A text that begins with a UTF-8 byte order mark reads as the text after
// it: every way of reading (Read, ReadAt, MapReader) and every length and
// offset leave the mark out, so that no reader of the log meets it.
// HasByteOrderMark() tells that it was there.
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

  // Whether a scan reads the file's bytes in place, through windows of a
  // mapping (MapReader), rather than copy them out with reads. The bytes
  // are the same either way. kWherePays maps a file of at least
  // kMapFromBytes when a probe of its first bytes finds that touching
  // mapped pages costs this system less than reading them (where a
  // hypervisor shadows the page tables, it costs several times more);
  // kAlways and kNever are for tests and benchmarks.
  enum class Mapping { kWherePays, kAlways, kNever };
  static constexpr int64_t kMapFromBytes = int64_t{64} << 20;

  InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens `path` (bytes, relative to the current directory). Returns false
  // and sets `error` when it is not a readable regular file.
  bool Open(const std::string& path, std::string* error);
  // Opens `path` as a stream: standard input for "-", otherwise a FIFO or
  // any file read from its start to its end once, without mapping, plain or
  // compressed (known by its first bytes). Its length is unknown; its head,
  // read once for recognition, is kept and read again after the one Rewind
  // (a second marks it failed: "NAME can be read once only"). Opening a FIFO
  // waits for its writer. Returns false and sets `error` when it cannot be
  // opened.
  bool OpenStream(const std::string& path, std::string* error);
  // Opens `bytes` as a stream named `name`, as OpenStream opens a pipe that
  // holds them.
  void OpenBytes(const std::string& name, std::string bytes);
  // A plain stream: from now on a read that would wait ends the stream
  // instead (the bytes not yet written are left to the caller), once the
  // stream has given a line feed; before, it waits for the first line's end.
  void EndStreamWhenIdle() { ends_when_idle_ = true; }
  // A plain stream's descriptor (-1 for any other file), for a caller that
  // reads on from where the stream ended.
  int StreamDescriptor() const {
    return kept_ && compression_ == Compression::kNone ? fd_ : -1;
  }
  // Of a stream: the bytes read after its last line feed (KeptHead::Tail).
  std::string_view StreamTail() const {
    return kept_ ? kept_->Tail() : std::string_view();
  }
  bool IsOpen() const { return fd_ >= 0 || kept_ != nullptr; }
  // The name the file was opened with.
  const std::string& Name() const { return name_; }
  // Length in bytes, measured when the file was opened, without a byte
  // order mark; kUnknownLength for a compressed file.
  int64_t Length() const { return length_; }
  // Whether the text began with a byte order mark, which the file reads
  // without. Known from Open on, also for a compressed file.
  bool HasByteOrderMark() const { return mark_ != 0; }
  // Makes a plain file read as if it had been at most `length` bytes long at
  // open: what was appended since is left unread. A compressed file is read
  // to its size at open all the same.
  void LimitLength(int64_t length) {
    if (compression_ == Compression::kNone && length < length_) {
      length_ = length;
    }
  }
  // The format the file was found in.
  Compression GetCompression() const { return compression_; }
  // The descriptor of an open plain file (whose bytes on disk include the
  // byte order mark, if any); -1 for a compressed file, whose bytes on disk
  // are not the bytes it reads as.
  int PlainDescriptor() const {
    return compression_ == Compression::kNone && !kept_ ? fd_ : -1;
  }
  FileIdentity Identity() const { return identity_; }
  // The file's stamp when it was opened.
  const FileStamp& Stamp() const { return stamp_; }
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
  // Chooses whether MapReader maps, and the size of its windows. Kept
  // through Open and Close; the default is kWherePays with windows of
  // kDefaultWindowBytes.
  void SetMapping(Mapping mapping, size_t window_bytes = kDefaultWindowBytes) {
    mapping_ = mapping;
    window_bytes_ = window_bytes;
  }
  // A mapped reader of the first `length` bytes of an open plain file, for
  // views of at most `max_view` bytes; null when the file is compressed, the
  // mapping is off or does not pay, or the system will not map it: the
  // caller reads instead. The reader must go before the file is closed. A
  // fault it notes is the caller's to hand to MarkChanged or ContinueAfter.
  // REQUIRES: 0 < length <= Length(); max_view > 0.
  std::unique_ptr<MappedReader> MapReader(int64_t length,
                                          size_t max_view) const;
  // Marks the file failed as one that changed while it was read: it shrank
  // under a mapping.
  void MarkChanged();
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
  // Reads the first bytes into head_ and finds the compression and the mark.
  void ReadFirstBytes();
  // Read without a stream's kept head: the first bytes, then the file or the
  // decompressed text.
  size_t ReadSource(char* buffer, size_t n);
  // Starts the decompressing reader on the file after its first bytes, and
  // reads the first bytes of the text into head_, a mark passed over.
  void StartDecompressing();
  // Notes why the decompressed bytes ended, once Read has returned 0.
  void NoteDecompressionEnd();

  int fd_ = -1;
  std::string name_;
  int64_t length_ = 0;
  int64_t size_at_open_ = 0;  // on disk, compressed or not
  int64_t position_ = 0;      // bytes read since the first byte
  FileIdentity identity_;
  FileStamp stamp_;
  // The file's first bytes, read by Open to tell the format; for a
  // compressed file, once the reader has them, the text's first bytes.
  char head_[kCompressionMagicBytes];
  size_t head_size_ = 0;
  size_t head_used_ = 0;  // of them handed out by Read, or passed over
  // The bytes of the byte order mark passed over: 0 or its size.
  size_t mark_ = 0;
  Compression compression_ = Compression::kNone;
  std::unique_ptr<DecompressingReader> reader_;  // for a compressed file
  std::string failure_;
  bool data_damaged_ = false;
  Mapping mapping_ = Mapping::kWherePays;
  size_t window_bytes_ = kDefaultWindowBytes;
  // A stream's head, kept for the read after recognition.
  std::unique_ptr<KeptHead> kept_;
  std::string bytes_;  // what OpenBytes opened
  bool ends_when_idle_ = false;
  bool line_fed_ = false;  // whether a line feed was read from the stream
};

}  // namespace la
