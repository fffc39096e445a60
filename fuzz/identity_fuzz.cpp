// Fuzz target: the identity matcher must find an identity in a line exactly
// when a naive whole-word search does, whether the line is searched whole or
// fed in pieces.
//
// Input: the first byte chooses the number of identities (bits 2-5), the
// instructions the matcher may use (bit 0), how far back a piece's readable
// bytes reach (bit 1) and how the lines are cut (bits 6-7). The rest is
// split at line feeds: the first segments are the identities, the others are
// the lines, each with its line feed (the last one may have none).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clean/identity_matcher.h"

namespace {

bool JoinsWord(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// Every place the identity occurs, tried with its neighbours.
bool NaiveHasWord(std::string_view line, std::string_view id) {
  if (id.empty() || id.size() > line.size()) return false;
  for (size_t at = 0; at + id.size() <= line.size(); ++at) {
    if (line.compare(at, id.size(), id) != 0) continue;
    const size_t after = at + id.size();
    if ((at == 0 || !JoinsWord(line[at - 1])) &&
        (after == line.size() || !JoinsWord(line[after]))) {
      return true;
    }
  }
  return false;
}

uint32_t Next(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Feeds `line` in pieces as a reader that does not hold the whole line does:
// `known` lies Longest() bytes back or a few more, or, when `from_start`, at
// the line's start.
bool FeedInPieces(const la::IdentityMatcher& matcher, std::string_view line,
                  unsigned mode, bool from_start, uint32_t seed) {
  size_t from = 0;
  while (from < line.size()) {
    size_t length = 0;
    switch (mode) {
      case 0:
        length = 1;
        break;
      case 1:
        length = 1 + Next(seed) % 5;
        break;
      case 2:
        length = 1 + Next(seed) % 64;
        break;
      default:
        length = line.size();
        break;
    }
    const size_t to = std::min(line.size(), from + length);
    const size_t back = from_start ? from : matcher.Longest() + Next(seed) % 3;
    const size_t known = from > back ? from - back : 0;
    if (matcher.Feed(line.data() + known, line.data() + from, line.data() + to,
                     to == line.size())) {
      return true;
    }
    from = to;
  }
  return false;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  const size_t identity_count = (control >> 2) & 15;
  std::vector<std::string> identities;
  while (identities.size() < identity_count && !rest.empty()) {
    const size_t lf = rest.find('\n');
    identities.emplace_back(rest.substr(0, lf));
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  }
  const la::IdentityMatcher matcher(
      std::vector<std::string_view>(identities.begin(), identities.end()),
      (control & 1) != 0 ? la::IdentityMatcher::Instructions::kPortable
                         : la::IdentityMatcher::Instructions::kBest);

  size_t longest = 0;
  for (const std::string& id : identities) {
    longest = std::max(longest, id.size());
  }
  if (matcher.Longest() != longest) {
    std::fprintf(stderr, "Longest() %zu, the longest identity %zu\n",
                 matcher.Longest(), longest);
    std::abort();
  }

  uint32_t seed = 0x9e3779b9u ^ static_cast<uint32_t>(size);
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    const size_t length = lf == std::string_view::npos ? rest.size() : lf + 1;
    // A buffer of the line's own size, so that a read past its end shows.
    std::unique_ptr<char[]> buffer(new char[length]);
    std::copy(rest.begin(), rest.begin() + length, buffer.get());
    const std::string_view line(buffer.get(), length);
    rest.remove_prefix(length);

    bool expected = false;
    for (const std::string& id : identities) {
      expected = expected || NaiveHasWord(line, id);
      if (la::ContainsWord(line, id) != NaiveHasWord(line, id)) {
        std::fprintf(stderr, "ContainsWord wrong for %s in %s\n",
                     Printable(id).c_str(), Printable(line).c_str());
        std::abort();
      }
    }
    const bool whole = matcher.LineHasIdentity(line);
    const bool pieces = FeedInPieces(matcher, line, control >> 6,
                                     (control & 2) != 0, Next(seed));
    if (whole != expected || pieces != expected) {
      std::fprintf(stderr, "line %s: naive %d, whole %d, in pieces %d\n",
                   Printable(line).c_str(), expected, whole, pieces);
      for (const std::string& id : identities) {
        std::fprintf(stderr, "  identity %s\n", Printable(id).c_str());
      }
      std::abort();
    }
  }
  return 0;
}
