// The pieces the page's sections are written with: numbers in a reader's
// form (counts grouped by thousands, short counts for a chart's axis, byte
// counts in kB, MB, GB), a section's heading with the line that defines
// what it counts, a total, and the line that says how many entries a list
// left out. None of them takes text from the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace la {

// Appends `n` with a thin space between groups of thousands ("12 345").
void AppendCount(std::string& out, int64_t n);

// Appends `n` in at most four characters or so, for a chart's axis: as
// AppendCount below 10 000, else with k, M or G and at most one decimal
// ("25k", "1.5M").
void AppendShortCount(std::string& out, int64_t n);

// Appends `bytes` in decimal units with three significant digits ("512 B",
// "1.23 kB", "45.6 MB", "789 GB", up to EB).
void AppendByteSize(std::string& out, int64_t bytes);

// Appends "<section id=ID><h2>TITLE</h2><p class=note>DEFINITION</p>"; the
// caller closes the section. `definition` is markup.
void AppendSectionStart(std::string& out, std::string_view id,
                        std::string_view title, std::string_view definition);

// Appends one total of a list of totals: its figure over its name.
void AppendTotal(std::string& out, std::string_view name, int64_t count);

// Appends the line under a list: "and 12 more", or "no more".
void AppendMore(std::string& out, int64_t more);

}  // namespace la
