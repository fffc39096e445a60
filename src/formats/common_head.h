// Internal to the formats: the head of a common or combined line, as the
// recognition and the readers of formats that wrap such lines find it, and
// the record fields the record parser would take from such a line alone.
#pragma once

#include <string_view>

#include "formats/log_format.h"

namespace la::formats {

// Whether `line` begins as a common-format line does: a first token, exactly
// two more tokens (the identity and user fields), each after one space, and
// then " [". Tokens are not empty and hold no space.
bool HasCommonHead(std::string_view line);

// HasCommonHead, for a line with kLinePadding bytes readable after it.
bool HasCommonHeadPadded(std::string_view line);

// The record of a line that HasCommonHead: the first token up to the first
// space; the time from the first "[" after that space up to the next "]";
// the path from the first "/" after the time up to the next space or the end
// of the line (empty when there is no "/"). Returns false when the time has
// no "]".
bool ReadCommonLine(std::string_view line, LineRecord& record);

}  // namespace la::formats
