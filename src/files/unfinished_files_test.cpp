/*
 * Checks, through a table of targets and expected prefixes, that a temporary name's prefix keeps a
 * short target whole and cuts a long one at a UTF-8 character boundary.
 */
#include "files/unfinished_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testing/temp_dir.h"

namespace la {
namespace {

TEST(TemporaryNamePrefix, NamesTheTargetWithinTheLongestName) {
  // 255 bytes at most with the six random characters: 244 of the target.
  const std::string n244(244, 'n');
  const std::string e_acute = "\xC3\xA9";       // 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct Case {
    std::string target;
    std::string prefix;
  };
  // With 241 letters and the 4-byte character, the target is 245 bytes: the cut at 244 falls on
  // its last byte and steps back three times, to 241. The last case is exactly 244 bytes, so
  // nothing is cut.
  const Case cases[] = {
      {"copy.log", ".copy.log.la-"},
      {"report.txt", ".report.txt.la-"},
      {n244, "." + n244 + ".la-"},
      {n244 + "x", "." + n244 + ".la-"},
      {n244 + std::string(11, 'x'), "." + n244 + ".la-"},
      // A character across the cut is left out whole.
      {n244.substr(1) + e_acute, "." + n244.substr(1) + ".la-"},
      {n244.substr(2) + euro, "." + n244.substr(2) + ".la-"},
      {n244.substr(1) + euro, "." + n244.substr(1) + ".la-"},
      {n244.substr(3) + clef, "." + n244.substr(3) + ".la-"},
      {n244.substr(1) + clef, "." + n244.substr(1) + ".la-"},
      {n244.substr(2) + e_acute, "." + n244.substr(2) + e_acute + ".la-"},
  };
  for (const Case& c : cases) {
    // Long targets differ only at their ends, so the trace shows the last 8 bytes; the min keeps
    // the subtraction from wrapping for a shorter target.
    SCOPED_TRACE(std::to_string(c.target.size()) + " bytes: " +
                 c.target.substr(c.target.size() -
                                 std::min<size_t>(c.target.size(), 8)));
    const std::string prefix = TemporaryNamePrefix(c.target);
    EXPECT_EQ(prefix, c.prefix);
    // The 6 repeats kTemporaryRandomBytes, which is local to the implementation, so the two must
    // change together.
    EXPECT_LE(prefix.size() + 6, 255u);
  }
}

}  // namespace
}  // namespace la
