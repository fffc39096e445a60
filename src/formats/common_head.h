// Internal to the formats: the head of a common or combined line, as the
// recognition and the readers of formats that wrap such lines find it, and
// the record fields the record parser would take from such a line alone.
#pragma once

#include <string>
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
// no "]". With `details`, also sets the record's other fields as the record
// parser reads them (formats/record_rest.h): the method from the bytes
// between the time and the path, the rest from the bytes after the path's
// space; the decoded referrer and agent are kept in `*details`.
bool ReadCommonLine(std::string_view line, LineRecord& record,
                    std::string* details = nullptr);

// Sets the referrer and the agent of `record`, decoded, from the quoted
// texts `referrer` and `agent`, keeping their bytes in `text`.
void SetDecodedTexts(std::string_view referrer, std::string_view agent,
                     LineRecord& record, std::string& text);

}  // namespace la::formats
