// A looser form of an expression that still tells whether its match keeps
// the bounds of the bounded repeats it loosened.
//
// An expression with a bounded repeat of a wide operand (`.{1,200}`)
// compiles to a program too large for RE2's quick engines, and finding its
// groups then takes the slowest. Its looser form (each `X{n,m}` made
// `X+`, or `X*` from 0) is small, and wrapped in a group of its own each
// loosened repeat says how often its operand was taken. When every such
// count of the looser form's match is within its bounds, that match is the
// expression's own, with the same groups: the expression's matches are the
// looser form's within bounds, and both prefer their alternatives in the
// same order, so the looser form's first choice, being one of the
// expression's, is also the expression's first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace la::agents {

struct CountedRepeats {
  // One loosened repeat: the group of the looser form that holds it, and
  // its bounds (`high` is SIZE_MAX for {n,}).
  struct Repeat {
    int group;
    size_t low;
    size_t high;
  };

  // The looser form, with a group around each loosened repeat.
  std::string regex;
  // The group of the looser form that is each group of the expression:
  // `groups[k - 1]` for $k.
  std::vector<int> groups;
  std::vector<Repeat> repeats;
};

// The counted looser form of `regex` (RE2's syntax), or an empty `regex`
// when it has none that can be counted: no bounded repeat, or one whose
// operand is more than one character (a group, `\Q...\E`), or one inside
// a group that is itself repeated, or a byte in it that is not ASCII, or a
// named group.
CountedRepeats CountedLooserForm(std::string_view regex);

}  // namespace la::agents
