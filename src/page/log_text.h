// Text that came from a log, made safe to stand in an HTML page: whatever
// its bytes, it can add no markup and break nothing around it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace la {

// The most characters of one log text a page shows; a longer one is cut
// and ends with an ellipsis.
inline constexpr size_t kMaxLogTextChars = 200;

// Appends `bytes` to `html` as HTML text, fit for element content and for
// quoted attribute values: & < > " and ' as character references, each
// byte that is not part of a valid UTF-8 sequence as U+FFFD, each control
// byte (0 to 31) as its control picture U+2400 + byte and DEL as U+2421.
// After `max_chars` characters the rest is replaced by one "…".
void AppendLogText(std::string& html, std::string_view bytes,
                   size_t max_chars = kMaxLogTextChars);

// `bytes` as AppendLogText appends it.
std::string LogText(std::string_view bytes,
                    size_t max_chars = kMaxLogTextChars);

}  // namespace la
