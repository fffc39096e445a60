// Internal to the agents' lists: the steps a walk over a regular expression
// (RE2's syntax) takes past its digits and character classes, shared by the
// walks that loosen an expression's bounded repeats.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace la::agents::regex_walk {

// True for an ASCII digit.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the digits of `text` from `at`.
inline size_t SkipDigits(std::string_view text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// The end of the character class that opens at `open` (its closing `]`
// included): a `]` first in the class, after an optional `^`, is a member.
inline size_t ClassEnd(std::string_view regex, size_t open) {
  size_t at = open + 1;
  if (at < regex.size() && regex[at] == '^') ++at;
  if (at < regex.size() && regex[at] == ']') ++at;
  while (at < regex.size() && regex[at] != ']') {
    at += regex[at] == '\\' ? 2 : 1;
  }
  return std::min(at + 1, regex.size());
}

}  // namespace la::agents::regex_walk
