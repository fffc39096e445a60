// Compressed files: how a file's first bytes tell its format, and streaming
// decoders and encoders for gzip (ISA-L's igzip, several times faster than
// zlib's) and zstd (libzstd). A gzip file may hold several members and a
// zstd file several frames, one after the other; both are read to the end.
// Zero bytes after a gzip file's last member (the padding some tools leave)
// and zstd's skippable frames, wherever they stand, hold no data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace la {

enum class Compression { kNone, kGzip, kZstd };

// Bytes of a file's start that CompressionOf needs at most.
inline constexpr size_t kCompressionMagicBytes = 4;

// The largest window a zstd frame may need: a frame that asks for more is
// refused rather than given that much memory.
inline constexpr int kMaxWindowLog = 27;
inline constexpr uint64_t kMaxWindowBytes = uint64_t{1} << kMaxWindowLog;

// The format that a file beginning with `first_bytes` is in: gzip when it
// begins with 1F 8B, zstd with 28 B5 2F FD or with a skippable frame (5x 2A
// 4D 18), otherwise none.
Compression CompressionOf(std::string_view first_bytes);

// The format that the name of an output file asks for: gzip when it ends
// with ".gz", zstd with ".zst", otherwise none.
Compression CompressionForName(std::string_view name);

// Turns a compressed stream into the bytes it holds, piece by piece.
class Decoder {
 public:
  // A decoder of `format` (not kNone).
  static std::unique_ptr<Decoder> Make(Compression format);
  virtual ~Decoder() = default;

  // Decodes from [*in, in_end) into [*out, out_end), moving *in past the
  // bytes taken and *out past the bytes made. Returns false when the data is
  // corrupt; the bytes made before the fault are valid. Each call makes
  // progress unless the input is empty or the output full, so a caller loops
  // until it has no more input and the decoder is Complete().
  virtual bool Decode(const uint8_t** in, const uint8_t* in_end, uint8_t** out,
                      uint8_t* out_end) = 0;
  // Whether the bytes taken so far end with a whole member or frame and
  // every byte it holds has been handed out: the input may end here.
  virtual bool Complete() const = 0;
  // Once Decode has returned false: the window, in bytes, of a frame refused
  // because it needs more than kMaxWindowBytes; 0 when the data is corrupt.
  virtual uint64_t RefusedWindow() const { return 0; }
};

// Turns bytes into a compressed stream.
class Encoder {
 public:
  // An encoder of `format` (not kNone).
  static std::unique_ptr<Encoder> Make(Compression format);
  virtual ~Encoder() = default;

  // Compresses `bytes` and appends what is ready of the stream to `*out`.
  // With `finish` the member or frame ends after `bytes`: what was given so
  // far is then complete in *out, and the next call begins a new member or
  // frame.
  virtual void Encode(std::string_view bytes, bool finish,
                      std::string* out) = 0;
};

}  // namespace la
