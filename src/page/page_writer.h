// The HTML page: one self-contained file with its style and SVG charts
// inline, no script, and a content security policy that lets nothing run
// and nothing load from elsewhere. It shows the people-and-bots figures
// (figure_sections.h), then the figures report.txt gives by its own rules.
// Log text is escaped by AppendLogText, so the page is safe whatever the
// log held.
#pragma once

#include <string>

#include "page/page_summary.h"

namespace la {

// The page for `summary`, at most 1 000 000 bytes whatever its texts: the
// texts from the log are cut after 200 characters, or after fewer when the
// page would be larger.
std::string WritePage(const PageSummary& summary);

}  // namespace la
