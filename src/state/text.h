// Text operations and number forms shared by every subsystem.
//
// Text is bytes: one byte per character, compared as unsigned values, with no
// code-page conversion and no case folding. Positions are 1-based and 0 means
// "not found".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace la {

// Position of `look_for` within `text`, searching forward from `start`
// (1-based): the first occurrence at or after `start`, 0 when there is none.
// An empty `text` gives 0; an empty `look_for` gives `start` when it lies
// within `text`, else 0.
int64_t TextPosition(std::string_view text, std::string_view look_for,
                     int64_t start = 1);

// True when `look_for` occurs somewhere in `text` (the same rules as
// TextPosition from 1: nothing occurs in an empty text).
bool Contains(std::string_view text, std::string_view look_for);

// Up to `count` bytes of `text` from the 1-based `start`; a start beyond the
// end gives an empty text.
std::string_view SubText(std::string_view text, int64_t start, int64_t count);

// The last `n` bytes of `text`, or all of it when it is shorter.
std::string_view LastBytes(std::string_view text, int64_t n);

// Every occurrence of `from` replaced by `to`, left to right, non-overlapping.
std::string ReplaceAll(std::string_view text, std::string_view from,
                       std::string_view to);

// A number as it is joined with other text: a sign position (a space for 0
// and above, "-" below 0) and the decimal digits. 7 gives " 7".
std::string PlainNumber(int64_t n);
// Appends the plain form of `n` to `out`.
void AppendPlainNumber(std::string& out, int64_t n);

// A number as the console and numeric file writes print it: the plain form
// and one trailing space. 7 gives " 7 ".
std::string ConsoleNumber(int64_t n);

// Columns of a print zone.
inline constexpr int64_t kZoneWidth = 14;

// Spaces that take `column` (counted from 0) to the next multiple of 14
// greater than it: 1 to 14.
inline int64_t ZoneSpaces(int64_t column) {
  return kZoneWidth - column % kZoneWidth;
}

}  // namespace la
