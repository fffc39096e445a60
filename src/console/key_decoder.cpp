#include "console/key_decoder.h"

namespace la {
namespace {

constexpr unsigned char kEsc = 0x1B;

Key PlainKey(unsigned char c) {
  if (c == '\r' || c == '\n') return {Key::kEnter, 13};
  if (c == 8 || c == 127) return {Key::kBackspace, 8};
  if (c < 32) return {Key::kControl, c};
  return {Key::kCharacter, c};
}

DecodedKey Complete(Key key, size_t length) {
  return {DecodedKey::kKey, key, length};
}

// Final bytes of the CSI sequences that keys send: cursor keys (A-D), the
// keypad centre (E), End and Home (F, H), F1-F4 (P-S), Shift+Tab (Z), and
// the "number ~" form of the editing and function keys.
bool IsKeyFinal(unsigned char c) {
  return (c >= 'A' && c <= 'H') || (c >= 'P' && c <= 'S') || c == 'Z' ||
         c == '~';
}

// ESC [ (parameter bytes 0x30-0x3F)* (intermediate bytes 0x20-0x2F)* final
// (0x40-0x7E), starting after the "ESC [".
DecodedKey DecodeCsi(std::string_view bytes) {
  size_t i = 2;
  // The console of Linux sends ESC [ [ A to ESC [ [ E for F1 to F5. Any
  // other byte there ends no sequence, and is not swallowed by one.
  if (i < bytes.size() && bytes[i] == '[') {
    if (i + 1 >= bytes.size()) return {};
    unsigned char c = static_cast<unsigned char>(bytes[i + 1]);
    if (c >= 0x40 && c <= 0x7E) return Complete({Key::kSpecial, 0}, i + 2);
    return Complete({Key::kControl, kEsc}, 1);
  }
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c <= 0x3F) {
      ++i;
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {
      if (IsKeyFinal(c)) return Complete({Key::kSpecial, 0}, i + 1);
      return {DecodedKey::kNotAKey, {}, i + 1};
    }
    // Not a sequence after all: the ESC was the Escape key.
    return Complete({Key::kControl, kEsc}, 1);
  }
  return {};
}

// ESC O (parameter bytes)* final: F1-F4, and the cursor keys of a terminal
// in application mode.
DecodedKey DecodeSs3(std::string_view bytes) {
  for (size_t i = 2; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x30 && c <= 0x3F) continue;
    if (c >= 0x40 && c <= 0x7E) return Complete({Key::kSpecial, 0}, i + 1);
    return Complete({Key::kControl, kEsc}, 1);
  }
  return {};
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool settled) {
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first != kEsc) return Complete(PlainKey(first), 1);
  if (bytes.size() == 1) {
    if (settled) return Complete({Key::kControl, kEsc}, 1);
    return {};
  }
  unsigned char second = static_cast<unsigned char>(bytes[1]);
  // Only the bytes a sequence may have are looked at: the decoding of a
  // sequence does not depend on how much follows it.
  const std::string_view limited = bytes.substr(0, kLongestSequence);
  DecodedKey decoded;
  if (second == '[') {
    decoded = DecodeCsi(limited);
  } else if (second == 'O') {
    decoded = DecodeSs3(limited);
  } else if (second >= 32 && second < 127) {
    return Complete({Key::kCharacter, second}, 2);  // Alt+key
  } else {
    return Complete({Key::kControl, kEsc}, 1);
  }
  if (decoded.status == DecodedKey::kNeedMore &&
      (settled || limited.size() == kLongestSequence)) {
    return Complete({Key::kCharacter, second}, 2);
  }
  return decoded;
}

std::optional<Key> KeyDecoder::Next(bool settled) {
  while (start_ < buffer_.size()) {
    std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    if (after_cr_ && held[0] == '\n') {
      after_cr_ = false;
      ++start_;
      continue;
    }
    DecodedKey decoded = DecodeKey(held, settled);
    if (decoded.status == DecodedKey::kNeedMore) break;
    start_ += decoded.length;
    if (decoded.status == DecodedKey::kNotAKey) continue;
    after_cr_ = held[0] == '\r';
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    return decoded.key;
  }
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return std::nullopt;
}

}  // namespace la
