// The JSON document of the log: the figures the page shows, in one document
// for dashboards and scripts, written from the same model as the page. Its
// keys are documented in doc/json.md, under its schema number; a document
// of another layout gets another number.
#pragma once

#include <string>
#include <string_view>

#include "page/page_summary.h"

namespace la {

// The layout of the document's keys; "schema" holds it.
inline constexpr int kJsonSchema = 1;

// Appends `bytes` to `json` as a JSON string, quotes included: each byte
// that is not part of a valid UTF-8 sequence as U+FFFD, '"' and '\' escaped
// with a backslash, and the control characters (U+0000 to U+001F, U+007F to
// U+009F) and the line and paragraph separators (U+2028, U+2029) as \uXXXX.
// Never cut.
void AppendJsonString(std::string& json, std::string_view bytes);

// The document of `summary`: one JSON object, ending with a line end.
std::string WriteJson(const PageSummary& summary);

}  // namespace la
