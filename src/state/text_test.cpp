#include "state/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace la {
namespace {

TEST(TextPosition, FollowsTheEmptyTextAndStartRules) {
  struct Case {
    std::string text;
    std::string look_for;
    int64_t start;
    int64_t expected;
  };
  const Case cases[] = {
      {"abcabc", "bc", 1, 2},
      {"abcabc", "bc", 2, 2},  // an occurrence at the start itself counts
      {"abcabc", "bc", 3, 5},  // the first occurrence at or after the start
      {"abcabc", "bc", 6, 0},  // none left
      {"abcabc", "abcabcd", 1, 0},
      {"abc", "x", 1, 0},
      {"", "a", 1, 0},    // nothing occurs in an empty text
      {"", "", 1, 0},     // not even the empty text
      {"abc", "", 1, 1},  // the empty text is found at the start
      {"abc", "", 3, 3},
      {"abc", "", 4, 0},   // a start beyond the text
      {"abc", "a", 0, 0},  // positions begin at 1
      {"aaa", "aa", 1, 1},
      {"aaa", "aa", 2, 2},
      {"a - - b", " - - ", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" / \"" + c.look_for + "\" from " +
                 std::to_string(c.start));
    EXPECT_EQ(TextPosition(c.text, c.look_for, c.start), c.expected);
  }
}

TEST(TextPosition, ComparesBytesAboveAsciiExactly) {
  const std::string text = "a\x7f\xe9\xff";
  EXPECT_EQ(TextPosition(text, "\xe9"), 3);
  EXPECT_EQ(TextPosition(text, "\xff"), 4);
  EXPECT_EQ(TextPosition(text, "\x7f"), 2);
  EXPECT_EQ(TextPosition(text, "\xc9"), 0);  // no case folding of 0xE9
  EXPECT_EQ(TextPosition("ABC", "abc"), 0);
  EXPECT_TRUE(Contains(text, "\xe9\xff"));
  EXPECT_FALSE(Contains("", ""));
  // A byte string that holds a zero byte is searched in full.
  EXPECT_EQ(TextPosition(std::string("a\0b", 3), "b"), 3);
}

TEST(TextOrder, BytesAboveAsciiSortAfterAscii) {
  // Byte strings compare as unsigned bytes: 0xE9 is greater than 'z'.
  EXPECT_LT(std::string("z"), std::string("\xe9"));
  EXPECT_LT(std::string("\x7f"), std::string("\x80"));
  EXPECT_NE(std::string("\xe9"), std::string("\xc9"));
}

TEST(SubText, CutsTheCountToWhatIsThere) {
  struct Case {
    int64_t start;
    int64_t count;
    std::string expected;
  };
  const Case cases[] = {
      {1, 3, "abc"}, {2, 2, "bc"}, {4, 10, "def"}, {6, 1, "f"},
      {7, 1, ""},    {100, 5, ""}, {1, 0, ""},     {1, INT64_MAX, "abcdef"},
      {0, 2, ""},    {3, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.count));
    EXPECT_EQ(SubText("abcdef", c.start, c.count), c.expected);
  }
}

TEST(LastBytes, GivesTheWholeTextWhenAskedForAsMuchOrMore) {
  struct Case {
    int64_t n;
    std::string expected;
  };
  const Case cases[] = {{0, ""},       {1, "f"},      {3, "def"},
                        {6, "abcdef"}, {7, "abcdef"}, {INT64_MAX, "abcdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(LastBytes("abcdef", c.n), c.expected);
  }
  EXPECT_EQ(LastBytes("", 3), "");
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutOverlap) {
  struct Case {
    std::string text, from, to, expected;
  };
  const Case cases[] = {
      {"/dir/", "/", "|", "|dir|"},
      {"aaa", "aa", "b", "ba"},  // the second "aa" overlaps the first
      {"aaaa", "aa", "b", "bb"},
      {"abab", "ab", "abab", "abababab"},  // replacements are not rescanned
      {"x", "y", "z", "x"},
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},  // nothing to replace
      {"a.b.c", ".", "", "abc"},
      {"\xe9t\xe9", "\xe9", "e", "ete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" \"" + c.from + "\" -> \"" + c.to + "\"");
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected);
  }
}

TEST(NumberForms, HaveASignPositionAndTheConsoleFormATrailingSpace) {
  struct Case {
    int64_t n;
    std::string plain;
  };
  const Case cases[] = {
      {0, " 0"},
      {7, " 7"},
      {123, " 123"},
      {-1, "-1"},
      {-123, "-123"},
      {32767, " 32767"},
      {32768, " 32768"},  // counts are 64-bit: no wrap past 16 bits
      {-32769, "-32769"},
      {12345678901, " 12345678901"},
      {INT64_MAX, " 9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(PlainNumber(c.n), c.plain);
    EXPECT_EQ(ConsoleNumber(c.n), c.plain + " ");
  }
}

TEST(ZoneSpaces, PadsToTheNextMultipleOfFourteen) {
  struct Case {
    int64_t column;
    int64_t spaces;
  };
  const Case cases[] = {{0, 14},  {1, 13}, {13, 1},  {14, 14},
                        {15, 13}, {27, 1}, {28, 14}, {79, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(ZoneSpaces(c.column), c.spaces);
    EXPECT_EQ((c.column + ZoneSpaces(c.column)) % kZoneWidth, 0);
  }
}

}  // namespace
}  // namespace la
