#include "console/glyphs.h"

#include <gtest/gtest.h>
#include <wchar.h>

#include <clocale>
#include <set>
#include <string>

namespace la {
namespace {

// Decodes one UTF-8 character; -1 when `text` is not exactly one.
long SingleCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  unsigned char first = static_cast<unsigned char>(text[0]);
  size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  if (text.size() != length) return -1;
  long code = length == 1 ? first : first & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (text[i] & 0x3F);
  return code;
}

TEST(Glyphs, EveryByteIsOneVisibleSingleWidthCharacterOfItsOwn) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<long> seen;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    long code = SingleCodePoint(GlyphOf(static_cast<unsigned char>(byte)));
    ASSERT_GE(code, 0);
    // No C0, DEL or C1 control function can reach the terminal.
    EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0));
    EXPECT_EQ(::wcwidth(static_cast<wchar_t>(code)), 1);
    if (byte >= 32 && byte < 127) {
      EXPECT_EQ(code, byte);
    }
    EXPECT_TRUE(seen.insert(code).second) << "two bytes look the same";
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Glyphs, EscapeSequencesInTextBecomeHarmlessGlyphs) {
  std::string out;
  AppendGlyphs(out,
               "a\x1b[2J\x1b]0;owned\x07z\x9b"
               "1m\r\n");
  EXPECT_EQ(out, "a\u2190[2J\u2190]0;owned\u2022z\u00a21m\u266a\u25d9");
}

TEST(Glyphs, PlainRunStopsAtTheFirstByteThatNeedsAGlyph) {
  // Every byte that ends a run, at every offset around the eight-byte steps.
  for (int special : {0, 9, 27, 31, 127, 128, 155, 255}) {
    for (size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << special << " at " << at);
      std::string text(20, 'x');
      text[at] = static_cast<char>(special);
      EXPECT_EQ(PlainRunLength(text), at);
    }
  }
  // The bytes either side of the printable range stay in the run.
  std::string edges = std::string(9, ' ') + std::string(9, '~');
  EXPECT_EQ(PlainRunLength(edges), edges.size());
  EXPECT_EQ(PlainRunLength(""), 0u);
}

}  // namespace
}  // namespace la
