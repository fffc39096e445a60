#include "files/compression.h"

#include <isa-l/igzip_lib.h>
// For ZSTD_getFrameHeader, which tells the window a refused frame needs.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace la {
namespace {

constexpr std::string_view kGzipMagic = "\x1f\x8b";

// ISA-L counts its buffers in 32-bit sizes.
uint32_t Clamp32(std::ptrdiff_t n) {
  return static_cast<uint32_t>(
      std::min<std::ptrdiff_t>(n, std::numeric_limits<uint32_t>::max()));
}

// Output room the encoders add to a string per step.
constexpr size_t kEncodeStep = size_t{1} << 16;

class GzipDecoder final : public Decoder {
 public:
  GzipDecoder() : state_(std::make_unique<inflate_state>()) { StartMember(); }

  bool Decode(const uint8_t** in, const uint8_t* in_end, uint8_t** out,
              uint8_t* out_end) override {
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      if (*in == in_end) return true;
      // A zero byte after a member begins the padding, which must go on to
      // the end of the data: no member follows it.
      if (padding_ || **in == 0) {
        padding_ = true;
        *in = std::find_if(*in, in_end, [](uint8_t byte) { return byte != 0; });
        return *in == in_end;
      }
      StartMember();  // another member follows
    }
    state_->next_in = const_cast<uint8_t*>(*in);
    state_->avail_in = Clamp32(in_end - *in);
    state_->next_out = *out;
    state_->avail_out = Clamp32(out_end - *out);
    const int result = isal_inflate(state_.get());
    *in = state_->next_in;
    *out = state_->next_out;
    return result == ISAL_DECOMP_OK;
  }

  bool Complete() const override {
    return state_->block_state == ISAL_BLOCK_FINISH;
  }

 private:
  void StartMember() {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;  // parse the header, check CRC and length
  }

  std::unique_ptr<inflate_state> state_;
  bool padding_ = false;  // zero bytes followed the last member
};

// The library skips skippable frames itself.
class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() : context_(ZSTD_createDCtx()) {
    ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kMaxWindowLog);
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

  bool Decode(const uint8_t** in, const uint8_t* in_end, uint8_t** out,
              uint8_t* out_end) override {
    if (context_ == nullptr) return false;
    // Asked again with no input after a frame's end, the library would
    // answer that a new frame is due.
    if (*in == in_end && complete_) return true;
    // The frame's first bytes are kept for its header, should the frame be
    // refused: the library does not count the bytes of a header it refuses
    // as taken, so the bytes offered now are kept whether taken or not.
    const size_t offered = std::min<size_t>(sizeof frame_start_ - frame_kept_,
                                            static_cast<size_t>(in_end - *in));
    std::memcpy(frame_start_ + frame_kept_, *in, offered);
    ZSTD_inBuffer input{*in, static_cast<size_t>(in_end - *in), 0};
    ZSTD_outBuffer output{*out, static_cast<size_t>(out_end - *out), 0};
    const size_t result = ZSTD_decompressStream(context_, &output, &input);
    *in += input.pos;
    *out += output.pos;
    if (ZSTD_isError(result)) {
      ZSTD_frameHeader header;
      if (ZSTD_getErrorCode(result) ==
              ZSTD_error_frameParameter_windowTooLarge &&
          ZSTD_getFrameHeader(&header, frame_start_, frame_kept_ + offered) ==
              0) {
        refused_window_ = header.windowSize;
      }
      return false;
    }
    frame_kept_ += std::min(offered, input.pos);
    // 0 once a frame is complete and flushed (the input then ends with it);
    // a hint of more input otherwise.
    complete_ = result == 0;
    if (complete_) frame_kept_ = 0;
    return true;
  }

  bool Complete() const override { return complete_; }
  uint64_t RefusedWindow() const override { return refused_window_; }

 private:
  ZSTD_DCtx* context_;
  bool complete_ = false;
  uint8_t frame_start_[ZSTD_FRAMEHEADERSIZE_MAX];
  size_t frame_kept_ = 0;  // bytes of frame_start_ taken so far
  uint64_t refused_window_ = 0;
};

class GzipEncoder final : public Encoder {
 public:
  GzipEncoder()
      : stream_(std::make_unique<isal_zstream>()),
        level_buffer_(ISAL_DEF_LVL1_DEFAULT) {
    StartMember();
  }

  void Encode(std::string_view bytes, bool finish, std::string* out) override {
    const uint8_t* next = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* const end = next + bytes.size();
    do {
      const uint32_t part = Clamp32(end - next);
      stream_->next_in = const_cast<uint8_t*>(next);
      stream_->avail_in = part;
      stream_->end_of_stream = finish && next + part == end;
      stream_->flush = NO_FLUSH;
      // Until the part is taken and, at the end, the trailer is out.
      do {
        const size_t old_size = out->size();
        out->resize(old_size + kEncodeStep);
        stream_->next_out = reinterpret_cast<uint8_t*>(out->data() + old_size);
        stream_->avail_out = kEncodeStep;
        isal_deflate(stream_.get());
        out->resize(old_size + kEncodeStep - stream_->avail_out);
      } while (stream_->avail_in > 0 ||
               (stream_->end_of_stream &&
                stream_->internal_state.state != ZSTATE_END));
      next += part;
    } while (next < end);
    if (finish) StartMember();
  }

 private:
  // A fresh stream: isal_deflate_reset would leave out the next member's
  // gzip header.
  void StartMember() {
    isal_deflate_init(stream_.get());
    stream_->gzip_flag = IGZIP_GZIP;
    stream_->level = 1;
    stream_->level_buf = level_buffer_.data();
    stream_->level_buf_size = static_cast<uint32_t>(level_buffer_.size());
  }

  std::unique_ptr<isal_zstream> stream_;
  std::vector<uint8_t> level_buffer_;
};

class ZstdEncoder final : public Encoder {
 public:
  ZstdEncoder() : context_(ZSTD_createCCtx()) {
    ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel,
                           ZSTD_CLEVEL_DEFAULT);
    ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1);
  }
  ~ZstdEncoder() override { ZSTD_freeCCtx(context_); }

  void Encode(std::string_view bytes, bool finish, std::string* out) override {
    ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
    const ZSTD_EndDirective mode = finish ? ZSTD_e_end : ZSTD_e_continue;
    size_t left;
    do {
      const size_t old_size = out->size();
      out->resize(old_size + kEncodeStep);
      ZSTD_outBuffer output{out->data() + old_size, kEncodeStep, 0};
      left = ZSTD_compressStream2(context_, &output, &input, mode);
      out->resize(old_size + output.pos);
      if (ZSTD_isError(left)) return;  // only on misuse or lack of memory
    } while (input.pos < input.size || (finish && left > 0));
  }

 private:
  ZSTD_CCtx* context_;
};

}  // namespace

Compression CompressionOf(std::string_view first_bytes) {
  if (first_bytes.starts_with(kGzipMagic)) return Compression::kGzip;
  if (first_bytes.size() < 4) return Compression::kNone;
  uint32_t magic = 0;  // little-endian, as the format stores it
  for (int i = 3; i >= 0; --i) {
    magic = magic << 8 | static_cast<uint8_t>(first_bytes[i]);
  }
  if (magic == ZSTD_MAGICNUMBER ||
      (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) {
    return Compression::kZstd;
  }
  return Compression::kNone;
}

Compression CompressionForName(std::string_view name) {
  if (name.ends_with(".gz")) return Compression::kGzip;
  if (name.ends_with(".zst")) return Compression::kZstd;
  return Compression::kNone;
}

std::unique_ptr<Decoder> Decoder::Make(Compression format) {
  switch (format) {
    case Compression::kGzip:
      return std::make_unique<GzipDecoder>();
    case Compression::kZstd:
      return std::make_unique<ZstdDecoder>();
    case Compression::kNone:
      break;
  }
  return nullptr;
}

std::unique_ptr<Encoder> Encoder::Make(Compression format) {
  switch (format) {
    case Compression::kGzip:
      return std::make_unique<GzipEncoder>();
    case Compression::kZstd:
      return std::make_unique<ZstdEncoder>();
    case Compression::kNone:
      break;
  }
  return nullptr;
}

}  // namespace la
