/*
 * Searches, cuts and rewrites byte strings, and formats signed numbers. Callers' 1-based positions
 * become 0-based offsets just before each std::string_view call, after the range checks. SubText
 * and LastBytes return views into the caller's bytes, which must outlive the result.
 */
#include "state/text.h"

#include <charconv>

namespace la {

int64_t TextPosition(std::string_view text, std::string_view look_for,
                     int64_t start) {
  if (text.empty() || start < 1 || start > static_cast<int64_t>(text.size())) {
    return 0;
  }
  if (look_for.empty()) return start;
  size_t found = text.find(look_for, static_cast<size_t>(start - 1));
  return found == std::string_view::npos ? 0 : static_cast<int64_t>(found) + 1;
}

bool Contains(std::string_view text, std::string_view look_for) {
  return TextPosition(text, look_for) != 0;
}

std::string_view SubText(std::string_view text, int64_t start, int64_t count) {
  // substr throws std::out_of_range for an offset past the end, so such starts leave here; a count
  // that is too large is clipped by substr itself.
  if (start < 1 || count <= 0 || start > static_cast<int64_t>(text.size())) {
    return {};
  }
  return text.substr(static_cast<size_t>(start - 1),
                     static_cast<size_t>(count));
}

std::string_view LastBytes(std::string_view text, int64_t n) {
  if (n <= 0) return {};
  // Keeps the unsigned subtraction below from wrapping.
  if (n >= static_cast<int64_t>(text.size())) return text;
  return text.substr(text.size() - static_cast<size_t>(n));
}

std::string ReplaceAll(std::string_view text, std::string_view from,
                       std::string_view to) {
  // An empty `from` would match at pos without advancing it, and the loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t found = text.find(from, pos);
    if (found == std::string_view::npos) break;
    out.append(text, pos, found - pos);
    out.append(to);
    pos = found + from.size();
  }
  out.append(text, pos, std::string_view::npos);
  return out;
}

std::string PlainNumber(int64_t n) {
  std::string out;
  AppendPlainNumber(out, n);
  return out;
}

void AppendPlainNumber(std::string& out, int64_t n) {
  // Negate in unsigned arithmetic so that the most negative value works.
  const uint64_t magnitude =
      n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // The sign and the 19 digits of the largest magnitude, 9223372036854775808, fit, so to_chars
  // cannot run out of room.
  char digits[24];
  digits[0] = n < 0 ? '-' : ' ';
  const std::to_chars_result end =
      std::to_chars(digits + 1, digits + sizeof digits, magnitude);
  out.append(digits, end.ptr);
}

std::string ConsoleNumber(int64_t n) { return PlainNumber(n) + ' '; }

}  // namespace la
