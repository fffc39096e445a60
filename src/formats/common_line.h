// Internal to the formats: what the readers share. The fields of a common or
// combined line as the record parser takes them from a single line, and the
// time as records carry it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "calendar/calendar.h"
#include "formats/log_format.h"

namespace la::formats {

// Whether `line` begins as a common-format line does: a first token, exactly
// two more tokens (the identity and user fields), each after one space, and
// then " [". Tokens are not empty and hold no space.
bool HasCommonHead(std::string_view line);

// The record of a line that HasCommonHead: the first token up to the first
// space; the time from the first "[" after that space up to the next "]";
// the path from the first "/" after the time up to the next space or the end
// of the line (empty when there is no "/"). Returns false when the time has
// no "]".
bool ReadCommonLine(std::string_view line, LineRecord& record);

// The first `c` in `line` from `at` on, or npos. Compares eight bytes at a
// time, reading up to seven bytes past the line's end: the fields sought lie
// a few bytes apart, where a call of memchr costs more than the search.
// REQUIRES: kLinePadding bytes readable after the line.
inline size_t FindInPadded(std::string_view line, char c, size_t at) {
  if constexpr (std::endian::native != std::endian::little) {
    return line.find(c, at);
  }
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  for (size_t i = at; i < line.size(); i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, line.data() + i, sizeof word);
    const uint64_t x = word ^ pattern;
    // The lowest high bit set marks the first byte equal to `c`; a borrow
    // may set bits above it only.
    const uint64_t equal = (x - kOnes) & ~x & kHighs;
    if (equal != 0) {
      const size_t found = i + std::countr_zero(equal) / 8;
      return found < line.size() ? found : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The W3C directive that names the columns of the lines after it.
inline constexpr std::string_view kW3cFieldsDirective = "#Fields:";

// HasCommonHead, for a line with kLinePadding bytes readable after it.
bool HasCommonHeadPadded(std::string_view line);

// The calendar's time of records, as the readers write it.
using calendar::CommonTime;
using calendar::kCommonTimeBytes;
using calendar::SecondsOf;
using calendar::UtcTimeOf;

// The number `text` holds in exactly its `digits` bytes, or -1.
inline int DigitsValue(std::string_view text, size_t at, size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The readers of the formats other than the native one.
std::unique_ptr<LineReader> MakeVhostReader();
std::unique_ptr<LineReader> MakeSyslogReader();
std::unique_ptr<LineReader> MakeW3cReader();
std::unique_ptr<LineReader> MakeCaddyReader();

}  // namespace la::formats
