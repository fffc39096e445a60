// A looser form of a regular expression, for a quick first search.
//
// A set of many expressions with bounded repeats (`.{0,200}`, `\d{1,10}`)
// makes RE2's automaton grow a state for every count of every repeat it is
// inside, and building those states is what matching many distinct user
// agents spends its time on. The looser form repeats without bounds
// instead: whatever the expression matches, its looser form matches too,
// so a set of the looser forms names every expression that may match a
// text, and each of those is then tried as it stands.
#pragma once

#include <string>
#include <string_view>

namespace la::agents {

// `regex` (RE2's syntax) with each bounded repeat {n}, {n,} or {n,m} made
// `*` when n is 0 and `+` otherwise; a lazy repeat stays lazy. Escaped
// braces, braces inside a character class and braces that are not a
// repeat are left as they are.
std::string LoosenedRegex(std::string_view regex);

}  // namespace la::agents
