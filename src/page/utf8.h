// The UTF-8 sequences of log text, which may hold any bytes: where a valid
// sequence begins and which character it is. The page's and the JSON
// document's escaping read log text through these, so that both take the
// same bytes for invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace la {

// The length of the valid UTF-8 sequence at the start of `bytes`: 1 for an
// ASCII byte, 2 to 4 for a longer one, or 0 when there is none (a stray
// continuation byte, a lead byte without its continuations, an overlong
// form, a surrogate or a code point beyond U+10FFFF).
// REQUIRES: bytes is not empty.
size_t Utf8SequenceLength(std::string_view bytes);

// The code point of the valid UTF-8 sequence of `length` bytes at the start
// of `bytes`.
// REQUIRES: length == Utf8SequenceLength(bytes) and length > 0.
uint32_t Utf8CodePoint(std::string_view bytes, size_t length);

// Appends the UTF-8 form of `code`.
// REQUIRES: code is at most U+10FFFF and no surrogate.
void AppendUtf8(std::string& out, uint32_t code);

}  // namespace la
