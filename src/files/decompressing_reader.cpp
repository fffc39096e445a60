#include "files/decompressing_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace la {
namespace {

// Decompressed bytes per slot, and compressed bytes per read of the file:
// large enough that the hand-over costs little, small enough that the ring
// stays within the processor's cache.
constexpr size_t kSlotBytes = size_t{256} << 10;
constexpr size_t kInputBytes = size_t{128} << 10;

}  // namespace

DecompressingReader::DecompressingReader(int fd, Compression format,
                                         int64_t length,
                                         std::string_view already_read)
    : fd_(fd), decoder_(Decoder::Make(format)), input_(kInputBytes) {
  input_end_ = std::min(already_read.size(), input_.size());
  if (input_end_ > 0) {
    std::memcpy(input_.data(), already_read.data(), input_end_);
  }
  // A stream's length is unknown: it is read to its end.
  to_end_ = length < 0;
  unread_ =
      to_end_ ? INT64_MAX
              : std::max<int64_t>(length - static_cast<int64_t>(input_end_), 0);
  input_ended_ = unread_ == 0;
  for (uint64_t n = 0; n < kBufferSlots; ++n) {
    slots_.At(n).bytes = std::make_unique_for_overwrite<uint8_t[]>(kSlotBytes);
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: Take() fills each slot itself.
  }
}

DecompressingReader::~DecompressingReader() {
  if (!thread_.joinable()) return;
  slots_.Stop();
  thread_.join();
}

size_t DecompressingReader::Read(char* buffer, size_t n) {
  size_t done = 0;
  while (done < n && !ended_) {
    if (current_ == nullptr) {
      current_ = &Take();
      offset_ = 0;
    }
    const size_t part = std::min(n - done, current_->size - offset_);
    std::memcpy(buffer + done, current_->bytes.get() + offset_, part);
    offset_ += part;
    done += part;
    if (offset_ == current_->size) {
      ended_ = current_->last;
      current_ = nullptr;
      slots_.Release();
    }
  }
  delivered_ += static_cast<int64_t>(done);
  return done;
}

void DecompressingReader::Run() {
  while (const std::optional<uint64_t> n = slots_.Claim()) {
    Slot& slot = slots_.At(*n);
    Fill(slot);
    slots_.Publish(*n);
    if (slot.last) return;
  }
}

void DecompressingReader::Fill(Slot& slot) {
  uint8_t* const begin = slot.bytes.get();
  uint8_t* out = begin;
  uint8_t* const out_end = begin + kSlotBytes;
  slot.last = false;
  auto end_with = [&](Failure failure) {
    failure_ = failure;
    slot.last = true;
  };
  while (out < out_end) {
    if (input_begin_ == input_end_ && !input_ended_) {
      if (const Failure failure = Refill(); failure != Failure::kNone) {
        end_with(failure);
        break;
      }
    }
    const uint8_t* in = input_.data() + input_begin_;
    const uint8_t* const in_before = in;
    uint8_t* const out_before = out;
    const bool good =
        decoder_->Decode(&in, input_.data() + input_end_, &out, out_end);
    input_begin_ = static_cast<size_t>(in - input_.data());
    if (!good) {
      refused_window_ = decoder_->RefusedWindow();
      end_with(refused_window_ > 0 ? Failure::kWindowTooLarge
                                   : Failure::kCorrupt);
      break;
    }
    if (in != in_before || out != out_before) continue;
    // No progress: the decoder needs more input than there is.
    if (input_ended_) {
      if (input_begin_ < input_end_ || !decoder_->Complete()) {
        end_with(Failure::kTruncated);
      } else {
        end_with(Failure::kNone);
      }
      break;
    }
    if (input_begin_ == 0 && input_end_ == input_.size()) {
      end_with(Failure::kCorrupt);  // a full buffer it cannot use
      break;
    }
    if (const Failure failure = Refill(); failure != Failure::kNone) {
      end_with(failure);
      break;
    }
  }
  slot.size = static_cast<size_t>(out - begin);
}

DecompressingReader::Failure DecompressingReader::Refill() {
  // The undecoded rest moves to the front; the read goes after it.
  std::memmove(input_.data(), input_.data() + input_begin_,
               input_end_ - input_begin_);
  input_end_ -= input_begin_;
  input_begin_ = 0;
  const size_t want = static_cast<size_t>(std::min<int64_t>(
      unread_, static_cast<int64_t>(input_.size() - input_end_)));
  while (true) {
    const ssize_t got = ::read(fd_, input_.data() + input_end_, want);
    if (got > 0) {
      input_end_ += static_cast<size_t>(got);
      unread_ -= got;
      input_ended_ = unread_ == 0;
      return Failure::kNone;
    }
    // A file that ends early was cut back: where it now ends may well be
    // where a member or frame ends, which the data alone would not tell.
    if (got == 0) {
      if (!to_end_) return Failure::kShrank;
      input_ended_ = true;
      return Failure::kNone;
    }
    if (errno != EINTR) {
      error_number_ = errno;
      return Failure::kReadError;
    }
  }
}

DecompressingReader::Slot& DecompressingReader::Take() {
  if (!thread_.joinable()) {
    // The reader holds no slot here, so one is free at once.
    const uint64_t n = *slots_.Claim();
    Fill(slots_.At(n));
    slots_.Publish(n);
  }
  return slots_.Take();
}

}  // namespace la
