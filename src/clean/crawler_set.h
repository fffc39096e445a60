// The crawler identities found so far, and the test whether a new identity
// is covered by them: whether a stored identity occurs in it as a whole word
// (see identity_matcher.h). The identities are kept in TextTable entries 1 to
// TextTableCount, in the order found, and in the hash set of ProgramState
// (CrawlerSlots, CrawlerLengths, CrawlerLengthUsed).
//
// The test looks up each stretch of the new identity that could be a whole
// word and has the length of a stored identity, so its time grows with the
// new identity's length (at most with the square of it, for an identity made
// of many short words), not with the number of identities stored.
#pragma once

#include <string>
#include <string_view>

#include "state/program_state.h"

namespace la {

// Empties the set and sets TextTableCount to 0.
void ClearCrawlers(ProgramState& state);

// Gives back the memory of the hash set; TextTable keeps the identities.
void ReleaseCrawlerSet(ProgramState& state);

// True when a stored identity occurs in `identity` as a whole word.
bool CrawlerCovered(const ProgramState& state, std::string_view identity);

// Stores `identity` as TextTable entry TextTableCount + 1.
// REQUIRES: `identity` is not empty; the set is not released.
void StoreCrawler(ProgramState& state, std::string identity);

}  // namespace la
