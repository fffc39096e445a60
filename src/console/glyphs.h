// How bytes look on the terminal. Every byte written to the console takes
// exactly one cell and none acts as a control function: printable ASCII goes
// out as is, and every other byte (controls, DEL, 128 to 255) is drawn as the
// glyph the classic PC character set shows for it, sent as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace la {

// The UTF-8 text of the one-cell glyph drawn for `byte`. For printable ASCII
// (32 to 126) it is the byte itself.
std::string_view GlyphOf(unsigned char byte);

// Whether `byte` goes to the terminal unchanged.
inline bool IsPlainByte(unsigned char byte) {
  return static_cast<unsigned char>(byte - 32) < 95;
}

// The length of the leading run of `bytes` that goes out unchanged.
size_t PlainRunLength(std::string_view bytes);

// Appends to `out` what the terminal must receive to show `bytes`, one cell
// per byte.
void AppendGlyphs(std::string& out, std::string_view bytes);

}  // namespace la
