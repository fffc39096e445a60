// Walks the expression once, copying escapes and character classes whole
// and rewriting only the braces RE2 reads as a repeat.
#include "agents/loosened_regex.h"

#include <algorithm>

#include "agents/regex_walk.h"

namespace la::agents {
namespace {

using regex_walk::ClassEnd;
using regex_walk::IsDigit;
using regex_walk::SkipDigits;

// The end of the escape that begins at `backslash`: \x{41}, \p{Greek} and
// \P{Greek} take their braces with them, \Q takes the text up to \E.
size_t EscapeEnd(std::string_view regex, size_t backslash) {
  const size_t at = backslash + 1;
  if (at >= regex.size()) return regex.size();
  const char c = regex[at];
  if ((c == 'x' || c == 'p' || c == 'P') && at + 1 < regex.size() &&
      regex[at + 1] == '{') {
    return std::min(regex.find('}', at), regex.size() - 1) + 1;
  }
  if (c == 'Q') {
    const size_t end = regex.find("\\E", at);
    return end == regex.npos ? regex.size() : end + 2;
  }
  return at + 1;
}

}  // namespace

std::string LoosenedRegex(std::string_view regex) {
  std::string out;
  out.reserve(regex.size());
  size_t at = 0;
  while (at < regex.size()) {
    const char c = regex[at];
    if (c == '\\') {
      out.append(regex.substr(at, EscapeEnd(regex, at) - at));
      at = EscapeEnd(regex, at);
      continue;
    }
    if (c == '[') {
      const size_t end = ClassEnd(regex, at);
      out.append(regex.substr(at, end - at));
      at = end;
      continue;
    }
    if (c == '{') {
      // A repeat is {n}, {n,} or {n,m}, with n and m decimal numbers.
      const size_t low_end = SkipDigits(regex, at + 1);
      size_t end = low_end;
      if (end > at + 1 && end < regex.size() && regex[end] == ',') {
        end = SkipDigits(regex, end + 1);
      }
      if (low_end > at + 1 && end < regex.size() && regex[end] == '}') {
        const std::string_view low = regex.substr(at + 1, low_end - at - 1);
        const bool from_zero = low.find_first_not_of('0') == low.npos;
        out.push_back(from_zero ? '*' : '+');
        at = end + 1;
        continue;
      }
    }
    out.push_back(c);
    ++at;
  }
  return out;
}

}  // namespace la::agents
