// Internal to the record readers: the reading of a line's rest
// (record_rest.h) as inline functions, for the parsers whose every record
// goes through them, where a call's passing of the fields through memory
// costs more than the reading.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "formats/record_rest.h"

namespace la::formats::rest_internal {

inline constexpr size_t npos = std::string_view::npos;

// `text` as a number when it is all digits and fits; otherwise 0.
template <class Number>
inline Number NumberOf(std::string_view text) {
  Number value = 0;
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  if (text.size() <= 9) {
    // Nine digits fit any Number read here: no overflow to look for.
    for (const char c : text) {
      if (c < '0' || c > '9') return 0;
      value = static_cast<Number>(value * 10 + (c - '0'));
    }
    return value;
  }
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// Skips the spaces at `at`.
inline size_t SkipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// The position of the first `c` in `text` from `at` on, or its size when
// there is none. For the few bytes of a word: a loop ends sooner than a
// call of the library's search.
inline size_t FindNear(std::string_view text, size_t at, char c) {
  while (at < text.size() && text[at] != c) ++at;
  return at;
}

// The word at `at`, up to a space or the end; moves `at` past it.
inline std::string_view TakeWord(std::string_view text, size_t& at) {
  const size_t end = FindNear(text, at, ' ');
  const std::string_view word = text.substr(at, end - at);
  at = end;
  return word;
}

// The quoted text at `at`, when a '"' opens one there: the bytes up to the
// next '"' not escaped by a backslash, or up to the end when none closes it
// (`close`, given the text and the byte after the opening quote, finds
// it). Moves `at` past the closing quote. Empty, with `at` unmoved, when no
// quote stands there.
template <class Close>
[[gnu::always_inline]] inline std::string_view TakeQuoted(std::string_view text,
                                                          size_t& at,
                                                          Close close) {
  if (at >= text.size() || text[at] != '"') return {};
  const size_t start = at + 1;
  const size_t p = close(text, start);
  at = p < text.size() ? p + 1 : p;
  const std::string_view quoted = text.substr(start, p - start);
  return quoted == "-" ? std::string_view() : quoted;
}

// The quote that closes a quoted text begun at `start`: the first one not
// after an odd number of backslashes (pairs of them are escaped
// backslashes); the text's size when none does.
inline size_t EscapedClose(std::string_view text, size_t start) {
  size_t p = start;
  while ((p = text.find('"', p)) != npos) {
    size_t slashes = 0;
    while (p - slashes > start && text[p - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) break;
    ++p;
  }
  return p == npos ? text.size() : p;
}

// ReadRecordRest, with `close` to find the quote that closes a quoted text.
// Where `kCloseFindsAnyQuote` is set, `close` finds the first '"' from its
// start, escaped or not, so it finds the request line's end too.
// Always inline: returned through memory, its texts are loaded back whole
// from halves just stored apart, which the processor cannot forward.
template <bool kCloseFindsAnyQuote = false, class Close>
[[gnu::always_inline]] inline RecordRest ReadRest(std::string_view rest,
                                                  Close close) {
  if (rest.ends_with('\r')) rest.remove_suffix(1);
  RecordRest out;
  size_t at = 0;
  // The request line's end is a protocol's length away.
  const size_t quote =
      kCloseFindsAnyQuote ? close(rest, 0) : FindNear(rest, 0, '"');
  if (quote < rest.size() && quote > 0 && rest[quote - 1] != ' ') {
    // The end of the request line: its last word is the protocol.
    const std::string_view request = rest.substr(0, quote);
    const size_t space = request.rfind(' ');
    out.protocol = space == npos ? request : request.substr(space + 1);
    at = quote + 1;
  }
  at = SkipSpaces(rest, at);
  if (at < rest.size() && rest[at] != '"') {
    out.status = NumberOf<int>(TakeWord(rest, at));
    at = SkipSpaces(rest, at);
    if (at < rest.size() && rest[at] != '"') {
      out.size = NumberOf<int64_t>(TakeWord(rest, at));
      at = SkipSpaces(rest, at);
    }
  }
  out.referrer = TakeQuoted(rest, at, close);
  at = SkipSpaces(rest, at);
  out.agent = TakeQuoted(rest, at, close);
  return out;
}

// MethodOf (record_rest.h).
inline std::string_view MethodOfInline(std::string_view before_path) {
  const size_t quote = FindNear(before_path, 0, '"');
  if (quote == before_path.size()) return {};
  // The word is short: a loop finds its end sooner than a search for
  // either byte, which looks each byte up among the two.
  const size_t start = quote + 1;
  size_t end = start;
  while (end < before_path.size() && before_path[end] != ' ' &&
         before_path[end] != '"') {
    ++end;
  }
  return before_path.substr(start, end - start);
}

// ReadRecordRestWithQuotes (record_rest.h); always inline, as ReadRest.
[[gnu::always_inline]] inline RecordRest ReadRecordRestWithQuotesInline(
    std::string_view rest, const uint32_t* quotes, size_t count) {
  // A text's closing quote is the first quote after its start, none being
  // escaped; the quotes are few, so a look along them is quickest.
  return ReadRest<true>(rest,
                        [quotes, count](std::string_view text, size_t start) {
                          for (size_t i = 0; i < count; ++i) {
                            if (quotes[i] >= start)
                              return std::min<size_t>(quotes[i], text.size());
                          }
                          return text.size();
                        });
}

}  // namespace la::formats::rest_internal
