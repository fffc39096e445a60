// Turns the bytes a terminal (or a pipe) sends into key presses. A terminal
// sends one byte for most keys and an escape sequence for cursor, function
// and editing keys; each sequence becomes ONE key without a character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace la {

// Longer than any key's sequence or terminal report the program receives.
inline constexpr size_t kLongestSequence = 64;

struct DecodedKey {
  enum Status {
    kKey,       // `key` is complete and took `length` bytes
    kNeedMore,  // the bytes are the start of an escape sequence
    kNotAKey,   // `length` bytes form a sequence that is no key press (a
                // terminal report, a mouse event); drop them
  };
  Status status = kNeedMore;
  Key key;
  size_t length = 0;
};

// Decodes the key at the start of `bytes`:
// - "\r" and "\n" are Enter (code 13); 8 and 127 are Backspace (code 8);
//   other codes below 32 are control keys; 32 to 255 are characters (a UTF-8
//   character arrives as several character keys);
// - ESC [ params final (CSI) and ESC O final (SS3) are one kSpecial key;
// - ESC followed by a printable byte (Alt+key) is that byte's character;
// - ESC alone is the Escape key (kControl 27) once `settled` says no more
//   bytes are coming; until then it, and any unfinished sequence, is
//   kNeedMore. A settled, unfinished ESC [ or ESC O is Alt+'[' or Alt+'O'.
// - a sequence is never longer than kLongestSequence bytes: one that has not
//   ended by then is taken as unfinished and settled, so that no stream of
//   bytes is held back for ever.
// REQUIRES: `bytes` is not empty.
DecodedKey DecodeKey(std::string_view bytes, bool settled);

// Collects bytes as they arrive and hands out the keys they make, one at a
// time. A "\n" that directly follows a "\r" belongs to the same Enter (a
// script written with CR LF line ends, or CR LF text pasted).
class KeyDecoder {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next key, or nothing when the bytes held do not complete one yet.
  // `settled`: no more bytes are coming soon (see DecodeKey).
  std::optional<Key> Next(bool settled);
  // Whether bytes are held: keys not taken yet, or the start of an escape
  // sequence (to be settled after a short wait).
  bool HasBytes() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  size_t start_ = 0;  // bytes before it are used
  bool after_cr_ = false;
};

}  // namespace la
