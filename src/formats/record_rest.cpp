/*
 * Offers the inline readers of record_rest_inline.h as ordinary functions and undoes the escapes
 * in quoted texts. The two readers of a rest differ in how they find a closing quote: by the
 * backslashes before it, or from offsets given.
 */
#include "formats/record_rest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/record_rest_inline.h"

namespace la::formats {

using rest_internal::EscapedClose;
using rest_internal::npos;
using rest_internal::ReadRest;

std::string_view MethodOf(std::string_view before_path) {
  return rest_internal::MethodOfInline(before_path);
}

RecordRest ReadRecordRest(std::string_view rest) {
  return ReadRest(rest, EscapedClose);
}

RecordRest ReadRecordRestWithQuotes(std::string_view rest,
                                    const uint32_t* quotes, size_t count) {
  return rest_internal::ReadRecordRestWithQuotesInline(rest, quotes, count);
}

void AppendUnescaped(std::string_view quoted, std::string& out) {
  size_t at = 0;
  while (at < quoted.size()) {
    const size_t slash = quoted.find('\\', at);
    // A backslash at the very end has no byte to escape and is kept.
    if (slash == npos || slash + 1 == quoted.size()) {
      out.append(quoted.substr(at));
      return;
    }
    out.append(quoted.substr(at, slash - at));
    const char next = quoted[slash + 1];
    if (next == '"' || next == '\\') {
      out.push_back(next);
    } else {
      out.append(quoted.substr(slash, 2));
    }
    // Passes both bytes, so the second of two backslashes cannot begin another escape.
    at = slash + 2;
  }
}

}  // namespace la::formats
