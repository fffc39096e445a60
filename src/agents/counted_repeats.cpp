// Walks the expression once, as LoosenedRegex does, knowing at each repeat
// what its operand is and which groups it lies in.
#include "agents/counted_repeats.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "agents/regex_walk.h"

namespace la::agents {
namespace {

using regex_walk::ClassEnd;
using regex_walk::IsDigit;
using regex_walk::SkipDigits;

// What the text just written is, for a repeat that may follow it.
enum class Operand {
  kNone,      // nothing a repeat may count: the start, `|`, `^`, ...
  kOne,       // one character: a literal, `.`, a class, a one-letter escape
  kGroup,     // a group without a bounded repeat in it
  kCounting,  // a group with a bounded repeat in it
};

// An open group: whether a bounded repeat lies in it.
struct Open {
  bool counting = false;
};

}  // namespace

CountedRepeats CountedLooserForm(std::string_view regex) {
  CountedRepeats out;
  std::string& form = out.regex;
  int groups = 0;  // of the looser form, so far
  std::vector<Open> open;
  Operand last = Operand::kNone;
  size_t last_at = 0;  // where the last operand begins in `form`
  const auto fail = [] { return CountedRepeats{}; };
  size_t at = 0;
  while (at < regex.size()) {
    const char c = regex[at];
    if (static_cast<unsigned char>(c) >= 0x80) return fail();
    if (c == '\\') {
      if (at + 1 >= regex.size()) return fail();
      const char e = regex[at + 1];
      if (e == 'Q' || e == 'p' || e == 'P' || e == 'x' || IsDigit(e) ||
          e == 'C') {
        return fail();
      }
      last_at = form.size();
      form.append(regex.substr(at, 2));
      // The zero-width escapes take no character.
      last = (e == 'b' || e == 'B' || e == 'A' || e == 'z') ? Operand::kNone
                                                            : Operand::kOne;
      at += 2;
      continue;
    }
    if (c == '[') {
      const size_t end = ClassEnd(regex, at);
      last_at = form.size();
      form.append(regex.substr(at, end - at));
      last = Operand::kOne;
      at = end;
      continue;
    }
    if (c == '(') {
      const bool flags = at + 1 < regex.size() && regex[at + 1] == '?';
      if (flags && at + 2 < regex.size() &&
          (regex[at + 2] == 'P' || regex[at + 2] == '<')) {
        return fail();
      }
      if (!flags) out.groups.push_back(++groups);
      open.push_back({});
      form.push_back(c);
      last = Operand::kNone;
      ++at;
      continue;
    }
    if (c == ')') {
      if (open.empty()) return fail();
      const bool counting = open.back().counting;
      open.pop_back();
      if (counting && !open.empty()) open.back().counting = true;
      form.push_back(c);
      last = counting ? Operand::kCounting : Operand::kGroup;
      ++at;
      continue;
    }
    if (c == '*' || c == '+' || c == '?') {
      if (last == Operand::kCounting) return fail();
      form.push_back(c);
      last = Operand::kNone;
      ++at;
      continue;
    }
    if (c == '{') {
      const size_t low_end = SkipDigits(regex, at + 1);
      size_t end = low_end;
      bool bounded_above = true;
      if (end > at + 1 && end < regex.size() && regex[end] == ',') {
        end = SkipDigits(regex, end + 1);
        bounded_above = end > low_end + 1;
      }
      if (low_end > at + 1 && end < regex.size() && regex[end] == '}') {
        if (last != Operand::kOne) return fail();
        const size_t low =
            std::stoul(std::string(regex.substr(at + 1, low_end - at - 1)));
        size_t high = low;
        if (end != low_end) {
          high = bounded_above ? std::stoul(std::string(regex.substr(
                                     low_end + 1, end - low_end - 1)))
                               : SIZE_MAX;
        }
        form.insert(last_at, 1, '(');
        out.repeats.push_back({++groups, low, high});
        for (Open& enclosing : open) enclosing.counting = true;
        form.push_back(low == 0 ? '*' : '+');
        at = end + 1;
        if (at < regex.size() && regex[at] == '?') {
          form.push_back('?');
          ++at;
        }
        form.push_back(')');
        last = Operand::kNone;
        continue;
      }
    }
    // A character that stands for itself or for one character (`.`), or
    // an anchor or `|`, which are none.
    last_at = form.size();
    form.push_back(c);
    last = (c == '^' || c == '$' || c == '|') ? Operand::kNone : Operand::kOne;
    ++at;
  }
  if (out.repeats.empty() || !open.empty()) return fail();
  return out;
}

}  // namespace la::agents
