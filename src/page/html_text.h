// Text that came from a log, made safe to stand in an HTML page: whatever
// its bytes, it can add no markup and break nothing around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace la {

// The most characters of one log text a page shows; a longer one is cut
// and ends with an ellipsis.
inline constexpr size_t kMaxLogTextChars = 200;

// Appends `bytes` to `html` as HTML text, fit for element content and for
// quoted attribute values: & < > " and ' as character references, each
// byte that is not part of a valid UTF-8 sequence as U+FFFD, each control
// byte (0 to 31) as its control picture U+2400 + byte and DEL as U+2421,
// and each invisible character that can hide, reorder or break the text
// around it (IsHiddenCodePoint) as its code, "⟨U+202E⟩". After `max_chars`
// characters the rest is replaced by one "…"; such a code counts as the
// eight characters it shows, and is never cut.
void AppendLogText(std::string& html, std::string_view bytes,
                   size_t max_chars = kMaxLogTextChars);

// Whether `code` is one of the characters AppendLogText shows as its code:
// the soft hyphen U+00AD, the Arabic letter mark U+061C, the zero widths and
// direction marks U+200B to U+200F, the line and paragraph separators and
// direction embeddings U+2028 to U+202E, the invisible operators U+2060 to
// U+2064, the direction isolates U+2066 to U+2069 and U+FEFF.
bool IsHiddenCodePoint(uint32_t code);

// `bytes` as AppendLogText appends it.
std::string LogText(std::string_view bytes,
                    size_t max_chars = kMaxLogTextChars);

}  // namespace la
