// Internal to the formats: the fixed-width numbers of the times the readers
// take apart.
#pragma once

#include <cstddef>
#include <string_view>

namespace la::formats {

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

}  // namespace la::formats
