#include "page/running_summary.h"

#include <algorithm>

#include "page/page_tally.h"

namespace la {

PageSummary SummarizeRunningPageTally(ProgramState& state) {
  // The open run is left out of the visitors, which the summary leaves
  // sorted: later runs sorted in after them come after those with as many
  // pages, as they would in one sort of all of them.
  const int64_t open_pages = state.VisitorPages;
  state.VisitorPages = -1;
  PageSummary summary = SummarizePageTally(state);
  state.VisitorPages = open_pages;
  int64_t skipped = 0;
  for (const auto& [format, lines] : state.LinesNotInFormat) skipped += lines;
  state.Page->figures->AddSkippedLines(-skipped);
  // The open run where the sort would have put it: after every run with as
  // many pages or more.
  if (open_pages >= 0) {
    const int64_t pages = open_pages + 1;
    const auto rank = static_cast<size_t>(std::count_if(
        state.VisitorEntries.begin(), state.VisitorEntries.end(),
        [&](const VisitorEntry& entry) { return entry.pages >= pages; }));
    RankedList& top = summary.top_visitors;
    ++top.total;
    if (rank < kPageListRows) {
      top.rows.insert(top.rows.begin() + static_cast<ptrdiff_t>(rank),
                      {state.LastHost, state.LastAddress, pages});
      if (top.rows.size() > kPageListRows) top.rows.pop_back();
    }
  }
  return summary;
}

}  // namespace la
